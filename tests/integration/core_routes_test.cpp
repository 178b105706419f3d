// What every request shares, through the real server and route table: CORS,
// the router's own answers and the static uploads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "db/database.hpp"
#include "http/request.hpp"
#include "support/test_app.hpp"

using namespace lorvane;

namespace {

class CoreRoutes : public lorvane::testing::AppTest {
 protected:
  void Exec(const std::string& sql) {
    auto r = Db().Exec(Context::Background(), sql, {});
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }

  // One approved tool, "Alpha", with a tag, an image and a contributor.
  void AddTool() {
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(1, 'alice', 'alice', 'a@x.io', 'h', 'user', NOW(), NOW())");
    Exec(
        "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
        "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) VALUES "
        "(1, 'tool', 'Alpha', 'https://example.com/a', 'short', 'long', 'Editor', 1, 'approved', 0, 0, "
        "NOW(), "
        "NOW())");
    Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'a')");
    Exec("INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (1, '/i/1.png', 0)");
    Exec("INSERT INTO tool_contributors (tool_id, user_id) VALUES (1, 1)");
  }

  // The answer of the tool list or of the tool's detail holds the tool of
  // AddTool with every one of its lists.
  static void ExpectWholeTool(const test::HttpResponse& res) {
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = lorvane::testing::Json(res);
    const auto& data = body.at("data");
    const auto& tool = data.is_array() ? data.as_array().at(0) : data;
    EXPECT_EQ(tool.at("resourceName"), "Alpha");
    EXPECT_EQ(tool.at("tags"), boost::json::array{"a"});
    EXPECT_EQ(tool.at("image"), boost::json::array{"/i/1.png"});
    if (data.is_array()) {
      EXPECT_EQ(tool.at("contributors"), boost::json::array{"alice"});
    }
  }
};

TEST_F(CoreRoutes, PreflightOnAnyPathIsAnsweredByCors) {
  for (const char* path : {"/auth/login", "/no/such/route", "/users/profile"}) {
    auto res = Send("OPTIONS", path, "",
                    {{"Origin", "http://localhost:3000"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(res.status, 204) << path;
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "http://localhost:3000");
    EXPECT_EQ(res.Header("Access-Control-Allow-Methods"), "POST, OPTIONS, GET, PUT, DELETE");
    EXPECT_FALSE(res.HasHeader("Vary"));
  }
}

TEST_F(CoreRoutes, UnknownPathsAndMethodsArePlainTextNotFound) {
  for (auto [method, path] : {std::pair{"GET", "/nowhere"},
                              {"GET", "/auth/login"},
                              {"DELETE", "/users/profile"},
                              {"PUT", "/users/status/tool/5/status"}}) {
    auto res = Send(method, path, "", {{"Origin", "http://127.0.0.1:3001"}});
    EXPECT_EQ(res.status, 404) << method << " " << path;
    EXPECT_EQ(res.body, "404 page not found");
    EXPECT_EQ(res.Header("Content-Type").rfind("text/plain", 0), 0u);
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "http://127.0.0.1:3001");
  }
}

TEST_F(CoreRoutes, TrailingSlashRedirectsWithoutMiddleware) {
  auto get = Get("/users/profile/?x=1", {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(get.status, 301);
  EXPECT_EQ(get.Header("Location"), "/users/profile?x=1");
  // No middleware ran: no CORS headers, and no 401 from the auth check.
  EXPECT_FALSE(get.HasHeader("Access-Control-Allow-Origin"));
  auto post = Send("POST", "/auth/login/", "{}", {{"Content-Type", "application/json"}});
  EXPECT_EQ(post.status, 307);
  EXPECT_EQ(post.Header("Location"), "/auth/login");
}

// Requests that reach no handler are answered on their I/O thread; every
// route, the static files included (the disk can block), goes to a worker.
// Static files are tried inline too: they are answered from memory there, or
// deferred to a worker (the static route's own tests).
TEST_F(CoreRoutes, OnlyRequestsThatReachNoHandlerOrFilesRunInline) {
  auto router = app::NewRouter(lorvane::testing::SharedServer().App());
  struct Case {
    const char* method;
    const char* target;
    bool inline_;
  };
  for (const Case& c : std::initializer_list<Case>{{"OPTIONS", "/tools/profile", true},
                                                   {"GET", "/nowhere", true},
                                                   {"DELETE", "/users/profile", true},
                                                   {"GET", "/users/profile/", true},
                                                   {"POST", "/auth/login/", true},
                                                   {"GET", "/tools/profile", false},
                                                   {"GET", "/tools/7", false},
                                                   {"POST", "/auth/login", false},
                                                   {"POST", "/api/upload/image", false},
                                                   {"GET", "/uploads/images/a.png", true},
                                                   {"HEAD", "/uploads/images/a.png", true}}) {
    http::Request req(c.method, c.target, {}, "", "127.0.0.1:5555");
    EXPECT_EQ(app::RunsInline(*router, req), c.inline_) << c.method << " " << c.target;
  }
}

TEST_F(CoreRoutes, StaticUploadsServeFilesButNotFolders) {
  namespace fs = std::filesystem;
  fs::create_directories("uploads/images/core-test");
  const std::string png("\x89PNG\r\n\x1a\nrest-of-image", 19);
  std::ofstream("uploads/images/core-test/a.png", std::ios::binary) << png;

  auto file = Get("/uploads/images/core-test/a.png");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.Header("Content-Type"), "image/png");
  EXPECT_EQ(file.body, png);
  auto head = Send("HEAD", "/uploads/images/core-test/a.png");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(png.size()));

  // Ways out of the folder are rows of the hostile input table.
  for (const char* path : {"/uploads/images/core-test", "/uploads/images/core-test/missing.png"}) {
    auto res = Get(path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.body, "404 page not found") << path;
  }
  fs::remove_all("uploads/images/core-test");
}

// A client that sends its request and then shuts down its sending side still
// reads: the catalogue reads run to the end and the answer holds every list
// (or, should the server take the client for gone, there is no answer; never
// one with lists missing).
TEST_F(CoreRoutes, HalfClosedClientGetsTheWholeCatalogueAnswer) {
  AddTool();
  for (int round = 0; round < 10; ++round) {
    for (const char* target : {"/tools/profile", "/tools/1"}) {
      SCOPED_TRACE(std::string(target) + " round " + std::to_string(round));
      test::HttpConnection conn(Port());
      conn.SendRaw(std::string("GET ") + target + " HTTP/1.1\r\nHost: a\r\n\r\n");
      conn.ShutdownSend();
      auto res = conn.ReadResponseOrClose();
      if (res) ExpectWholeTool(*res);
    }
  }
}

// A client that leaves while its list request waits on a locked table stops
// that wait: whether it resets the connection or closes it normally (a
// closed browser tab, a killed process, a proxy whose own client left), its
// statement is gone from the database while the table is still locked. A
// client that only ends its sending side still reads, and gets the whole
// list once the lock is gone (or nothing; never a part of it).
TEST_F(CoreRoutes, ClientThatLeavesStopsItsStatement) {
  AddTool();
  auto side = db::Database::Open(lorvane::testing::SharedTestDatabase().Dsn());
  ASSERT_TRUE(side) << side.error().message;
  auto locker = (*side)->Acquire(Context::Background());
  ASSERT_TRUE(locker) << locker.error().message;
  ASSERT_TRUE(locker->Exec("LOCK TABLES tools WRITE"));

  // Waits until the number of statements running on this database (besides
  // the one asking) satisfies `done`. A condition, not a duration: it gives
  // up after ten seconds, half the statement time limit, after which the
  // database would have ended the statement by itself.
  auto statements_until = [&](auto done) {
    for (int i = 0; i < 1000; ++i) {
      auto row = (*side)->QueryRow(Context::Background(),
                                   "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                   "WHERE DB = DATABASE() AND ID <> CONNECTION_ID() AND INFO IS NOT NULL");
      std::int64_t n = -1;
      if (row && *row && (**row).Scan(n) && done(n)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  auto waiting = [](std::int64_t n) { return n > 0; };
  auto none = [](std::int64_t n) { return n == 0; };
  const std::string request = "GET /tools/profile HTTP/1.1\r\nHost: a\r\n\r\n";

  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    test::HttpConnection conn(Port());
    conn.SendRaw(request);
    ASSERT_TRUE(statements_until(waiting)) << "the list never waited on the lock";
    if (reset) {
      conn.Reset();
    } else {
      conn.Close();
    }
    EXPECT_TRUE(statements_until(none)) << "the statement outlived its client";
  }

  test::HttpConnection half_closed(Port());
  half_closed.SendRaw(request);
  ASSERT_TRUE(statements_until(waiting));
  half_closed.ShutdownSend();
  // The server has seen the end of input once it asks whether the client
  // still reads.
  EXPECT_EQ(half_closed.ReadOne().status, 102);
  ASSERT_TRUE(locker->Exec("UNLOCK TABLES"));
  auto res = half_closed.ReadResponseOrClose();
  if (res) ExpectWholeTool(*res);

  // The server carries on, with connections that the kills did not spoil.
  ExpectWholeTool(Get("/tools/profile"));
}

// Files go out in pieces; a file of several pieces and an odd tail arrives
// whole and in order.
TEST_F(CoreRoutes, LargeStaticFileArrivesWhole) {
  namespace fs = std::filesystem;
  fs::create_directories("uploads/large-test");
  std::string data(1024 * 1024 + 123, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  std::ofstream("uploads/large-test/blob.bin", std::ios::binary) << data;
  test::HttpConnection conn(Port());
  auto res = conn.Send({.target = "/uploads/large-test/blob.bin"});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Length"), std::to_string(data.size()));
  EXPECT_TRUE(res.body == data);
  // The connection carries on after a file.
  EXPECT_EQ(conn.Send({.target = "/nowhere"}).status, 404);
  fs::remove_all("uploads/large-test");
}

// Opening a FIFO for reading waits for a writer; the static route must not.
TEST_F(CoreRoutes, FifoUnderUploadsIsNotFoundWithoutBlocking) {
  namespace fs = std::filesystem;
  fs::remove_all("uploads/special-test");
  fs::create_directories("uploads/special-test");
  const std::string fifo = "uploads/special-test/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::HttpConnection conn(Port(), std::chrono::seconds(3));
  auto res = conn.Send({.target = "/uploads/special-test/fifo"});
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found");
  // Should a reader be stuck on the FIFO anyway, a writer releases it.
  int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  fs::remove_all("uploads/special-test");
}

// Handlers block on the database; requests that need none (the router's 404,
// a static file) must still answer at once while many others wait on a
// locked table.
TEST_F(CoreRoutes, RequestsWithoutDatabaseAnswerBehindStalledOnes) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  fs::create_directories("uploads/stall-test");
  std::ofstream("uploads/stall-test/a.txt") << "static";

  // A side connection of its own holds a write lock on the tool table.
  auto side = db::Database::Open(lorvane::testing::SharedTestDatabase().Dsn());
  ASSERT_TRUE(side) << side.error().message;
  auto locker = (*side)->Acquire(Context::Background());
  ASSERT_TRUE(locker) << locker.error().message;
  ASSERT_TRUE(locker->Exec("LOCK TABLES tools WRITE"));

  std::vector<std::unique_ptr<test::HttpConnection>> stalled;
  for (int i = 0; i < 60; ++i) {
    stalled.push_back(std::make_unique<test::HttpConnection>(Port(), 30s));
    stalled.back()->SendRaw("GET /tools/profile HTTP/1.1\r\nHost: a\r\n\r\n");
  }
  // Until every pooled connection waits on the lock (or 5 s have passed).
  for (int i = 0; i < 500; ++i) {
    auto waiting = (*side)->QueryRow(Context::Background(),
                                     "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                     "WHERE DB = DATABASE() AND STATE LIKE 'Waiting for table%'");
    std::int64_t n = 0;
    if (waiting && *waiting && (**waiting).Scan(n) && n >= 25) break;
    std::this_thread::sleep_for(10ms);
  }

  for (const char* path : {"/nowhere", "/uploads/stall-test/a.txt"}) {
    SCOPED_TRACE(path);
    auto started = std::chrono::steady_clock::now();
    test::HttpConnection conn(Port(), 10s);
    auto res = conn.Send({.target = path});
    // A bound for correctness with generous slack, not a speed goal.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(res.status, std::string(path) == "/nowhere" ? 404 : 200);
  }

  ASSERT_TRUE(locker->Exec("UNLOCK TABLES"));
  for (auto& conn : stalled) EXPECT_EQ(conn->ReadResponse().status, 200);
  fs::remove_all("uploads/stall-test");
}

}  // namespace
