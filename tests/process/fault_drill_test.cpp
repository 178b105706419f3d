// Fault drills: the server as a process, on a MariaDB of its own that the
// drills stop, kill and freeze while requests run. Writes are comments with
// a unique text each, so that every acknowledged write can be looked for
// afterwards.
//
// A handler that throws is drilled in http_server_test
// (HandlerThatThrowsGets500AndTheServerCarriesOn).

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/test_database.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSecret = "drill-secret";
constexpr const char* kDatabase = "lorvane_drill";

// The drills' own MariaDB, two ports above this run's test server (the one
// above is database_test's).
unsigned DrillPort() { return lorvane::testing::TestDbPort() + 2; }

std::string DataDir() { return LORVANE_SOURCE_DIR "/.data/mariadb-faultdrill"; }

int StartDb() { return lorvane::testing::RunDbScript("start faultdrill " + std::to_string(DrillPort())); }
int StopDb() { return lorvane::testing::RunDbScript("stop faultdrill"); }

pid_t DbPid() {
  std::ifstream file(DataDir() + "/mysqld.pid");
  pid_t pid = 0;
  file >> pid;
  return pid;
}

std::string Client() {
  return "mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P" + std::to_string(DrillPort()) + " -uroot ";
}

// Runs SQL (no double quotes in it) and gives the rows, one a line.
std::string Sql(const std::string& sql) {
  std::string command = Client() + "-N -B " + kDatabase + " -e \"" + sql + "\" 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// One comment write on a fresh connection: its status, or 0 when no answer
// came (refused, closed or timed out).
int PostComment(unsigned short port, const std::string& token, const std::string& text,
                std::string* error = nullptr) {
  try {
    return test::Fetch(
               port, {.method = "POST",
                      .target = "/tools/1/comments",
                      .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                      .body = R"({"content":")" + text + R"("})"})
        .status;
  } catch (const std::runtime_error& e) {
    if (error) *error = e.what();
    return 0;
  }
}

// Comment writers on their own threads, each write remembered with its
// answer and when it was sent and answered.
class Writers {
 public:
  struct Write {
    std::string text;
    Clock::time_point sent, answered;
    int status;
    std::string error;  // why no answer came
  };

  Writers(unsigned short port, std::string token, int threads) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this, port, token] {
        while (!stop_) {
          std::string text = "w-" + std::to_string(next_++);
          auto sent = Clock::now();
          std::string error;
          int status = PostComment(port, token, text, &error);
          std::lock_guard lock(mutex_);
          writes_.push_back({text, sent, Clock::now(), status, error});
        }
      });
    }
  }
  ~Writers() { Stop(); }

  void Stop() {
    stop_ = true;
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }
  std::vector<Write> Writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // Waits until a write sent after `since` is answered 200.
  bool WaitFor200(Clock::time_point since, std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        for (const auto& w : writes_)
          if (w.sent > since && w.status == 200) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> next_{0};
  std::mutex mutex_;
  std::vector<Write> writes_;
  std::vector<std::thread> threads_;
};

class FaultDrill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A leftover of this checkout's own drill server is stopped; anything
    // else on the port stops the drills.
    StopDb();
    auto free = lorvane::testing::EnsurePortFree(DrillPort());
    if (!free) refused_ = free.error().message;
    ASSERT_TRUE(free) << refused_;
    ASSERT_EQ(StartDb(), 0) << "see " << DataDir() << "/error.log";
  }
  // Why the drills' port could not be used; each drill then stops at once
  // rather than let StartDb find the other server answering there.
  static inline std::string refused_;
  static void TearDownTestSuite() { StopDb(); }

  void SetUp() override {
    if (!refused_.empty()) FAIL() << refused_;
    ASSERT_EQ(StartDb(), 0);
    ASSERT_EQ(std::system((Client() + "-e 'DROP DATABASE IF EXISTS " + kDatabase + "; CREATE DATABASE " +
                           kDatabase + " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((Client() + kDatabase + " < '" LORVANE_SOURCE_DIR "/db/schema.sql'").c_str()), 0);
    ASSERT_EQ(Sql("INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) "
                  "VALUES (1, 'alice', 'alice', 'a@x.io', 'h', 'user', NOW(), NOW()); "
                  "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
                  "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) "
                  "VALUES (1, 'tool', 'Alpha', 'https://example.com/a', 'short', 'long', 'Editor', 1, "
                  "'approved', 0, 0, NOW(), NOW())"),
              "");
    auto token = jwt::TokenSigner(kSecret).Generate(1, "alice", "user");
    ASSERT_TRUE(token);
    token_ = *token;

    dir_ = test::MakeTempDir("faultdrill");
    std::filesystem::create_directories(dir_ + "/uploads");
    std::ofstream(dir_ + "/uploads/drill.txt") << "static";
    port_ = test::FreePort();
    server_.emplace(LORVANE_SERVER_BIN, dir_,
                    std::map<std::string, std::string>{
                        {"PORT", std::to_string(port_)},
                        {"DATABASE_URL", "root@tcp(127.0.0.1:" + std::to_string(DrillPort()) + ")/" +
                                             kDatabase + "?parseTime=true&loc=Local&charset=utf8mb4"},
                        {"JWT_SECRET", kSecret},
                        // The writers comment as fast as they can, from one address.
                        {"RATE_LIMIT_WRITES", "0"}});
    ASSERT_TRUE(server_->WaitForStderr("Press Ctrl+C to stop the server", 20s)) << server_->Stderr();
  }

  void TearDown() override {
    if (pid_t pid = DbPid(); pid > 0) ::kill(pid, SIGCONT);
    server_.reset();
  }

  // The texts of the comments stored now.
  std::set<std::string> StoredComments() {
    std::set<std::string> texts;
    std::istringstream rows(Sql("SELECT content FROM comments"));
    for (std::string line; std::getline(rows, line);) texts.insert(line);
    return texts;
  }

  // Writes go on while the database goes away (by `outage`), stays away a
  // moment and comes back; the server is never restarted.
  void OutageDrill(const std::function<void()>& outage) {
    Writers writers(port_, token_, 4);
    ASSERT_TRUE(writers.WaitFor200(Clock::now() - 1h, 10s)) << server_->Stderr();
    std::this_thread::sleep_for(300ms);
    outage();
    auto down = Clock::now();
    std::this_thread::sleep_for(700ms);
    auto restarting = Clock::now();
    ASSERT_EQ(StartDb(), 0);
    auto up = Clock::now();
    // Recovery without help: writes succeed again on the same server.
    EXPECT_TRUE(writers.WaitFor200(up, 20s)) << server_->Stderr();
    std::this_thread::sleep_for(500ms);
    writers.Stop();

    int failed_while_down = 0, acknowledged = 0;
    std::vector<std::string> acknowledged_texts;
    for (const auto& w : writers.Writes()) {
      SCOPED_TRACE(w.text);
      // Every write gets an answer, and only these two.
      EXPECT_TRUE(w.status == 200 || w.status == 500) << w.status;
      if (w.sent > down && w.answered < restarting) {
        EXPECT_EQ(w.status, 500) << "answered while the database was away";
        failed_while_down += w.status == 500;
      }
      if (w.sent > up) {
        EXPECT_EQ(w.status, 200) << "failed after the database was back";
      }
      if (w.status == 200) {
        ++acknowledged;
        acknowledged_texts.push_back(w.text);
      }
    }
    EXPECT_GT(failed_while_down, 0);
    // No acknowledged write is missing once the database is back.
    auto stored = StoredComments();
    for (const auto& text : acknowledged_texts) EXPECT_TRUE(stored.contains(text)) << text << " was lost";
    std::printf("drill: %zu writes, %d acknowledged, %d failed while the database was away, %zu stored\n",
                writers.Writes().size(), acknowledged, failed_while_down, stored.size());
    EXPECT_EQ(test::Fetch(port_, {.target = "/tools/1"}).status, 200);
  }

  std::string dir_;
  unsigned short port_ = 0;
  std::string token_;
  std::optional<test::ChildProcess> server_;
};

TEST_F(FaultDrill, DatabaseStoppedCleanlyWhileWritesRun) {
  OutageDrill([] { ASSERT_EQ(StopDb(), 0); });
}

TEST_F(FaultDrill, DatabaseKilledWhileWritesRun) {
  OutageDrill([] {
    pid_t pid = DbPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  });
}

// A frozen database holds the requests that need it, and only those.
TEST_F(FaultDrill, FrozenDatabaseDoesNotHoldRequestsThatNeedNone) {
  ASSERT_EQ(test::Fetch(port_, {.target = "/tools/1"}).status, 200);
  pid_t pid = DbPid();
  ASSERT_GT(pid, 0);
  test::FrozenProcess frozen(pid);
  ASSERT_TRUE(frozen.Stopped());

  // More database requests than the server keeps workers (10).
  std::atomic<int> finished{0};
  std::vector<int> statuses(40, -1);
  std::vector<std::thread> waiting;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    waiting.emplace_back([&, i] {
      try {
        test::HttpConnection conn(port_, 60s);
        statuses[i] = conn.Send({.target = "/tools/1"}).status;
      } catch (const std::runtime_error&) {
        statuses[i] = 0;
      }
      ++finished;
    });
  }
  std::this_thread::sleep_for(500ms);

  auto missing = test::Fetch(port_, {.target = "/no/such/route"});
  EXPECT_EQ(missing.status, 404);
  auto file = test::Fetch(port_, {.target = "/uploads/drill.txt"});
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "static");
  auto preflight = test::Fetch(
      port_, {.method = "OPTIONS",
              .target = "/auth/login",
              .headers = {{"Origin", "http://localhost:3000"}, {"Access-Control-Request-Method", "POST"}}});
  EXPECT_EQ(preflight.status, 204);
  // All three answered while every database request was still held.
  EXPECT_EQ(finished.load(), 0);

  ASSERT_TRUE(frozen.Resume());
  for (auto& thread : waiting) thread.join();
  for (int status : statuses) EXPECT_TRUE(status == 200 || status == 500) << status;
  // Afterwards reads succeed again without a restart.
  auto until = Clock::now() + 20s;
  int status = 0;
  while (Clock::now() < until && (status = test::Fetch(port_, {.target = "/tools/1"}).status) != 200)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(status, 200);
}

// A terminate signal under load: every write the server took in finishes
// with its answer, nothing it answered is missing, and the exit status is 0.
TEST_F(FaultDrill, TerminateUnderLoadAnswersEveryWriteItTook) {
  Writers writers(port_, token_, 8);
  ASSERT_TRUE(writers.WaitFor200(Clock::now() - 1h, 10s));
  std::this_thread::sleep_for(500ms);
  server_->Signal(SIGTERM);
  EXPECT_EQ(server_->Wait(15s), 0) << server_->Stderr();
  writers.Stop();

  std::set<std::string> acknowledged;
  std::map<std::string, std::string> errors;
  int unanswered = 0;
  for (const auto& w : writers.Writes()) {
    errors[w.text] = w.error;
    // Writes either run to their answer or never reach the server.
    EXPECT_TRUE(w.status == 200 || w.status == 0) << w.text << ": " << w.status;
    if (w.status == 200) acknowledged.insert(w.text);
    unanswered += w.status == 0;
  }
  // Stored exactly when acknowledged: no write ran without its answer.
  auto stored = StoredComments();
  for (const auto& text : acknowledged) EXPECT_TRUE(stored.contains(text)) << text << " was lost";
  for (const auto& text : stored)
    EXPECT_TRUE(acknowledged.contains(text)) << text << " was stored unanswered: " << errors[text];
  EXPECT_GT(unanswered, 0) << "the writers never saw the server go";
  std::printf("drill: %zu acknowledged before the exit, %d refused after it\n", acknowledged.size(),
              unanswered);
  EXPECT_NE(server_->Stderr().find("Server exited"), std::string::npos) << server_->Stderr();
}

}  // namespace
