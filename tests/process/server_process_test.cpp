// The server as a process: start-up refusals, the listen check, signals and
// the shutdown sequence with its log lines and exit codes.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/local_origin.hpp"
#include "support/pattern.hpp"
#include "support/process.hpp"
#include "support/test_database.hpp"
#include "utils/jwt.hpp"
#include "utils/reset_code.hpp"

using namespace lorvane;
using namespace std::chrono_literals;
using lorvane::testing::MatchesWhole;

namespace {

// The three settings the server needs to start: a port, the shared test database and a token
// secret. Tests replace one entry to provoke a single refusal, and the secret is later searched
// for in the log to show it is never printed.
std::map<std::string, std::string> GoodEnv(unsigned short port) {
  return {{"PORT", std::to_string(port)},
          {"DATABASE_URL", lorvane::testing::SharedTestDatabase().Dsn()},
          {"JWT_SECRET", "process-test-secret"}};
}

// Every line on standard error starts with the logger's local time stamp.
void ExpectStampedLines(const std::string& err) {
  // Splits err at each newline. If err ends with a newline the loop stops at err.size(), so no
  // empty trailing line is checked; otherwise the final piece is checked and find's npos ends the
  // loop.
  std::size_t start = 0;
  while (start < err.size()) {
    auto end = err.find('\n', start);
    std::string line = err.substr(start, end - start);
    EXPECT_TRUE(MatchesWhole(line, "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*")) << line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

TEST(ServerProcess, RefusesToStartWithoutTheTokenSecret) {
  auto dir = test::MakeTempDir("nosecret");
  // An empty value in the environment keeps .env's value out, and counts as unset.
  std::ofstream(dir + "/.env") << "JWT_SECRET=from-file\n";
  auto env = GoodEnv(test::FreePort());
  env["JWT_SECRET"] = "";
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
  // Even this early refusal goes through the logger, so its lines carry the time stamp too.
  EXPECT_EQ(child.Wait(10s), 1);
  EXPECT_NE(child.Stderr().find("JWT_SECRET"), std::string::npos) << child.Stderr();
  ExpectStampedLines(child.Stderr());
}

// Each case gives exit 1 and a message prefix. A port with nothing listening fails at the ping; a
// malformed DSN, or one with an unknown parameter such as "bogus=1", already fails at open even
// though it names a port.
TEST(ServerProcess, DatabaseFailuresAtStart) {
  struct Case {
    std::string url;
    std::string starts;
  };
  // A port from FreePort that nothing listens on, so the ping finds no server.
  unsigned short dead = test::FreePort();
  const Case cases[] = {
      {"root@tcp(127.0.0.1:" + std::to_string(dead) + ")/lorvane?parseTime=true",
       "Failed to connect to database:failed to ping database: "},
      {"not a data source", "Failed to connect to database:failed to open database: "},
      {"root@tcp(127.0.0.1:3306)/lorvane?bogus=1", "Failed to connect to database:failed to open database: "},
  };
  for (const auto& c : cases) {
    auto dir = test::MakeTempDir("dbfail");
    auto env = GoodEnv(test::FreePort());
    env["DATABASE_URL"] = c.url;
    test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
    EXPECT_EQ(child.Wait(30s), 1) << c.url;
    EXPECT_NE(child.Stderr().find(c.starts), std::string::npos) << child.Stderr();
  }
}

TEST(ServerProcess, ListenFailuresEndTheProcessAfterTheCheck) {
  // Hold a port so the server cannot bind it.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Binding port 0 lets the kernel choose a free port; getsockname then reads back which one it
  // was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string busy = std::to_string(ntohs(addr.sin_port));

  // Two ways to fail at listening: a port held by this test and a PORT that is not a number. Each
  // must exit 1, log "Server error: " before "Failed to start server: ", and never log "Server is
  // running".
  for (const std::string& port : {busy, std::string("not-a-port")}) {
    auto dir = test::MakeTempDir("listen");
    // Port 0 here only fills the entry; it is replaced on the next line.
    auto env = GoodEnv(0);
    env["PORT"] = port;
    test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
    EXPECT_EQ(child.Wait(10s), 1) << port;
    std::string err = child.Stderr();
    auto server_error = err.find("Server error: ");
    auto failed = err.find("Failed to start server: ");
    EXPECT_NE(server_error, std::string::npos) << err;
    EXPECT_NE(failed, std::string::npos) << err;
    EXPECT_LT(server_error, failed) << err;
    EXPECT_EQ(err.find("Server is running"), std::string::npos) << err;
  }
  ::close(holder);
}

// The access log is buffered: a line still shows while the server runs
// idle, and every line is on standard output, in order, once SIGTERM ends it.
TEST(ServerProcess, AccessLinesAreAllWrittenInOrder) {
  auto dir = test::MakeTempDir("access-log");
  unsigned short port = test::FreePort();
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, GoodEnv(port));
  ASSERT_TRUE(child.WaitForStderr("Press Ctrl+C to stop the server", 10s)) << child.Stderr();

  test::HttpConnection conn(port);
  EXPECT_EQ(conn.Send({.target = "/first"}).status, 404);
  // Polls up to 500 × 10 ms = 5 s. No further request follows, so the line can only appear if the
  // buffer is flushed while the server sits idle.
  bool shown = false;
  for (int i = 0; i < 500 && !shown; ++i) {
    shown = child.Stdout().find("\"/first\"") != std::string::npos;
    if (!shown) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(shown) << "the line of an idle server's last request was never written";

  // 300 requests on one connection. After SIGTERM and exit 0, each "/line/i" must be found at or
  // after the previous match. The closing quote and newline in the pattern keep "/line/1" from
  // matching "/line/10".
  const int n = 300;
  for (int i = 0; i < n; ++i) EXPECT_EQ(conn.Send({.target = "/line/" + std::to_string(i)}).status, 404);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Stderr();
  std::string out = child.Stdout();
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    auto found = out.find("\"/line/" + std::to_string(i) + "\"\n", at);
    ASSERT_NE(found, std::string::npos) << "line " << i << " missing or out of order";
    at = found;
  }
}

TEST(ServerProcess, TerminateShutsDownInOrderAndFinishesARequestInFlight) {
  auto dir = test::MakeTempDir("sigterm");
  unsigned short port = test::FreePort();
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, GoodEnv(port));
  ASSERT_TRUE(child.WaitForStderr("Press Ctrl+C to stop the server", 10s)) << child.Stderr();

  // A request whose body is still arriving when the signal comes.
  test::HttpConnection conn(port);
  // Only 4 of the 10 announced body bytes are sent, so the server holds an unfinished request when
  // the signal arrives.
  conn.SendRaw("POST /no/such/route HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhalf");
  std::this_thread::sleep_for(200ms);
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.WaitForStderr("Shutting down server...", 5s)) << child.Stderr();
  // New connections are refused from now on.
  EXPECT_FALSE(test::CanConnect(port));
  // The rest of the body arrives after shutdown began; the request still runs to its 404 for the
  // unknown route.
  conn.SendRaw("-the-rest");
  auto res = conn.ReadResponse();
  EXPECT_EQ(res.status, 404);

  EXPECT_EQ(child.Wait(10s), 0) << child.Stderr();
  std::string err = child.Stderr();
  // Each line is searched from where the previous one was found. A missing line is reported but
  // leaves at unchanged, so the lines after it are still checked in order.
  const char* in_order[] = {"Successfully connected to MySQL database with connection pool configured",
                            "Server starting on port ",
                            "Server is running on port ",
                            "Press Ctrl+C to stop the server",
                            "Received signal: terminated",
                            "Shutting down server...",
                            "Server exited",
                            "Database connection closed"};
  std::size_t at = 0;
  for (const char* line : in_order) {
    auto found = err.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << err;
    if (found != std::string::npos) at = found;
  }
  // The running line must end right after the port, so it names the exact port that was passed in.
  EXPECT_NE(err.find("Server is running on port " + std::to_string(port) + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("process-test-secret"), std::string::npos) << "secret in the log";
  ExpectStampedLines(err);
  // The access line of the finished request went to standard output.
  EXPECT_NE(child.Stdout().find("/no/such/route"), std::string::npos) << child.Stdout();
}

// A host that never answers would hold the request for 30 s, past the 5 s
// of the shutdown: the shutdown stops the download, the request answers with
// its reference as it was, and the process exits 0.
TEST(ServerProcess, TerminateStopsImageDownloadsInFlight) {
  auto dir = test::MakeTempDir("sigterm-download");
  unsigned short port = test::FreePort();
  auto env = GoodEnv(port);
  // Lets the server download from the test's local origin.
  env["IMAGE_DOWNLOAD_ALLOW_PRIVATE"] = "true";
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
  ASSERT_TRUE(child.WaitForStderr("Press Ctrl+C to stop the server", 10s)) << child.Stderr();

  test::HangingOrigin origin;
  // Signed with the same secret the server was given, so the upload route accepts it.
  auto token = jwt::TokenSigner(env["JWT_SECRET"]).Generate(1, "alice", "user");
  ASSERT_TRUE(token);
  std::string body = R"({"url":")" + origin.URL("/a.png") + R"("})";
  test::HttpConnection conn(port);
  conn.SendRaw("POST /api/upload/process HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + *token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body);
  // Signals only once the origin has accepted the server's connection, so SIGTERM arrives
  // mid-download.
  ASSERT_TRUE(origin.WaitAccepted(1, 10s)) << "the download did not start";
  child.Signal(SIGTERM);
  auto res = conn.ReadResponse();
  EXPECT_EQ(res.status, 200);
  // The reply echoes the request body unchanged: the url stays as it was sent.
  EXPECT_EQ(res.body, body);
  // The origin sees its connection closed within 5 s, so the shutdown broke off the download
  // rather than waiting out the 30 s.
  EXPECT_TRUE(origin.WaitClosed(1, 5s));
  EXPECT_EQ(child.Wait(10s), 0) << child.Stderr();
  std::string err = child.Stderr();
  EXPECT_NE(err.find("Server exited"), std::string::npos) << err;
  // The download ended within the shutdown's time, so the forced path was never taken.
  EXPECT_EQ(err.find("Server forced to shutdown"), std::string::npos) << err;
}

TEST(ServerProcess, InterruptIsNamedAndDotenvFillsTheSettings) {
  auto dir = test::MakeTempDir("sigint");
  unsigned short port = test::FreePort();
  // Settings from .env; the environment has none of them.
  std::ofstream(dir + "/.env") << "# local settings\nPORT=" << port << "\nDATABASE_URL=\""
                               << lorvane::testing::SharedTestDatabase().Dsn()
                               << "\"\nJWT_SECRET=from-dotenv\n";
  // No settings are passed in; the .env file supplies all three, including a comment line and a
  // quoted DATABASE_URL.
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, {});
  ASSERT_TRUE(child.WaitForStderr("Press Ctrl+C to stop the server", 10s)) << child.Stderr();
  auto res = test::Fetch(port, {.method = "GET", .target = "/nowhere"});
  EXPECT_EQ(res.status, 404);
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(10s), 0) << child.Stderr();
  // SIGINT is logged by name as "interrupt" and, like SIGTERM, ends with exit 0.
  EXPECT_NE(child.Stderr().find("Received signal: interrupt"), std::string::npos) << child.Stderr();
}

TEST(ServerProcess, ResetCodeToolPrintsACodeForAnAccount) {
  auto dir = test::MakeTempDir("resetcode");
  // Replaces every user with one account, id 7, whose stored hash later becomes an input to
  // Verify.
  ASSERT_TRUE(
      lorvane::testing::RunSqlAsRoot(lorvane::testing::SharedTestDatabase().Name(),
                                     "DELETE FROM users; INSERT INTO users (id, username, nickname, email, "
                                     "password, role, created_at, updated_at) "
                                     "VALUES (7, 'ann', 'ann', 'ann@example.com', "
                                     "'$2b$10$abcdefghijklmnopqrstuuJzKk7bfFf3yWv1Ih6fN0lfNLx6XWxTa', "
                                     "'user', NOW(), NOW())"));
  std::string tool = std::string(LORVANE_SERVER_BIN);
  // The tool is found beside the server binary, like lorvane-admin.
  tool = tool.substr(0, tool.rfind('/')) + "/lorvane-reset-code";
  auto env = GoodEnv(0);
  {
    // The address is given in different case from the stored one and still finds the account.
    test::ChildProcess child(tool, dir, env, {"ANN@example.com"});
    ASSERT_EQ(child.Wait(10s), 0) << child.Stderr();
    std::string code = child.Stdout();
    ASSERT_FALSE(code.empty());
    code.pop_back();  // the line end
    // The printed code must verify with the secret from GoodEnv, the account's id and its stored
    // hash, at the current time.
    EXPECT_TRUE(reset_code::Verify("process-test-secret", code, 7,
                                   "$2b$10$abcdefghijklmnopqrstuuJzKk7bfFf3yWv1Ih6fN0lfNLx6XWxTa",
                                   reset_code::Clock::now()));
  }
  {
    // An unknown address exits 1 with "no account" on standard error.
    test::ChildProcess child(tool, dir, env, {"nobody@example.com"});
    EXPECT_EQ(child.Wait(10s), 1);
    EXPECT_NE(child.Stderr().find("no account"), std::string::npos);
  }
}

TEST(ServerProcess, RefusesABadTimeoutBeforeOpeningAnything) {
  auto dir = test::MakeTempDir("badtimeout");
  auto env = GoodEnv(test::FreePort());
  // "2 minutes" is not accepted as a duration.
  env["HTTP_IDLE_TIMEOUT"] = "2 minutes";
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
  EXPECT_EQ(child.Wait(10s), 1);
  std::string err = child.Stderr();
  EXPECT_NE(err.find("Invalid configuration: HTTP_IDLE_TIMEOUT: \"2 minutes\" is not a duration"),
            std::string::npos)
      << err;
  // The refusal comes before any database connection is made.
  EXPECT_EQ(err.find("Successfully connected"), std::string::npos) << err;
}

// METRICS_LISTEN serves /metrics on a listener of its own (the main port
// answers 404 for it); ACCESS_LOG_FORMAT=json writes one JSON object per
// request with the id the reply carried.
TEST(ServerProcess, MetricsOnTheirOwnListenerAndJsonAccessLines) {
  auto dir = test::MakeTempDir("ops");
  unsigned short port = test::FreePort();
  unsigned short metrics_port = test::FreePort();
  auto env = GoodEnv(port);
  env["METRICS"] = "on";
  env["METRICS_LISTEN"] = "127.0.0.1:" + std::to_string(metrics_port);
  env["ACCESS_LOG_FORMAT"] = "json";
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
  ASSERT_TRUE(child.WaitForStderr("Press Ctrl+C to stop the server", 10s)) << child.Stderr();

  test::HttpConnection conn(port);
  // The server carries the client's X-Request-Id over into its reply.
  auto missing = conn.Send({.target = "/nowhere", .headers = {{"X-Request-Id", "probe-7"}}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Header("X-Request-Id"), "probe-7");
  auto here = conn.Send({.target = "/metrics"});
  // On the main port /metrics is just another unknown route, answered with the plain 404 body.
  EXPECT_EQ(here.status, 404);
  EXPECT_EQ(here.body, "404 page not found");

  test::HttpConnection scrape(metrics_port);
  auto page = scrape.Send({.target = "/metrics"});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // /nowhere is counted under route "unmatched", while /metrics on the main port keeps its path as
  // the label; each was requested once.
  EXPECT_NE(
      page.body.find("lorvane_http_requests_total{route=\"unmatched\",method=\"GET\",status=\"404\"} 1\n"),
      std::string::npos)
      << page.body;
  EXPECT_NE(
      page.body.find("lorvane_http_requests_total{route=\"/metrics\",method=\"GET\",status=\"404\"} 1\n"),
      std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("\nlorvane_workers_busy "), std::string::npos) << page.body;
  EXPECT_EQ(scrape.Send({.target = "/tools/profile"}).status, 404);  // that listener serves /metrics alone

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Stderr();
  std::string out = child.Stdout();
  // Once the process has exited, the JSON access line for /nowhere is on standard output with its
  // status and the request id "probe-7".
  EXPECT_NE(out.find(R"("status":404,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("method":"GET","path":"/nowhere","request_id":"probe-7"})"), std::string::npos)
      << out;
  // Neither the main port's /metrics 404 nor the scrape leaves a quoted "/metrics" path in the
  // output.
  EXPECT_EQ(out.find("\"/metrics\""), std::string::npos) << out;  // scrapes write no line
}

// A metrics address without METRICS=on is a configuration error and exits 1.
TEST(ServerProcess, RefusesBadOperationsSettings) {
  auto dir = test::MakeTempDir("badops");
  auto env = GoodEnv(test::FreePort());
  env["METRICS_LISTEN"] = "127.0.0.1:9100";
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, env);
  EXPECT_EQ(child.Wait(10s), 1);
  EXPECT_NE(child.Stderr().find("Invalid configuration: METRICS_LISTEN: set while METRICS is not on"),
            std::string::npos)
      << child.Stderr();
}

// Out of descriptors, accept fails again at every try; the retries back off
// so that the log gets a few lines, not hundreds a second.
TEST(ServerProcess, AcceptErrorsBackOff) {
  auto dir = test::MakeTempDir("emfile");
  unsigned short port = test::FreePort();
  test::ChildProcess child(LORVANE_SERVER_BIN, dir, GoodEnv(port));
  ASSERT_TRUE(child.WaitForStderr("Press Ctrl+C to stop the server", 10s)) << child.Stderr();

  // Leave the server one descriptor: new ones take the lowest free number,
  // and the limit bounds the numbers, not the count.
  std::set<int> open_fds;
  // Collects the server's open descriptor numbers from /proc/<pid>/fd.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(child.Pid()) + "/fd")) {
    open_fds.insert(std::stoi(entry.path().filename().string()));
  }
  // Finds the lowest unused number. With {0,1,2,3,4,6} open it is 5, and a limit of 6 lets the
  // server open only number 5, since 6 is taken and 7 is over the limit.
  int lowest_free = 0;
  while (open_fds.contains(lowest_free)) ++lowest_free;
  rlimit before{};
  ASSERT_EQ(::prlimit(child.Pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the original limit can be
  // restored below.
  rlimit tight{static_cast<rlim_t>(lowest_free + 1), before.rlim_max};
  ASSERT_EQ(::prlimit(child.Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  std::vector<std::unique_ptr<test::HttpConnection>> clients;
  // More connections than the one spare descriptor can take, so accept keeps failing while they
  // wait.
  for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<test::HttpConnection>(port));
  ASSERT_TRUE(child.WaitForStderr("http: Accept error", 5s)) << child.Stderr();
  // The window in which the log lines are counted.
  std::this_thread::sleep_for(3s);
  auto count = [&] {
    std::string err = child.Stderr();
    std::size_t n = 0;
    for (auto at = err.find("http: Accept error"); at != std::string::npos;
         at = err.find("http: Accept error", at + 1)) {
      ++n;
    }
    return n;
  };
  // 5 ms doubling to a second: about 10 tries in 3 s (a fixed 5 ms: 600).
  std::size_t lines = count();
  EXPECT_GE(lines, 3u) << child.Stderr();
  EXPECT_LE(lines, 15u) << child.Stderr();

  // With descriptors to spare again the waiting clients are served.
  ASSERT_EQ(::prlimit(child.Pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  for (auto& client : clients) EXPECT_EQ(client->Send({.target = "/nowhere"}).status, 404);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Stderr();
}

}  // namespace
