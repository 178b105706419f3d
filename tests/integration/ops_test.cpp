// The operator's endpoints on the real server: /healthz, /readyz against a
// database that stops, comes back and freezes, /metrics after a few
// requests, and no access lines for any of the three.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"
#include "utils/log.hpp"

namespace lorvane::testing {
namespace {

using namespace std::chrono_literals;

// The exact bodies of /readyz, compared whole, so key order counts: the ready body puts data
// before message, while the not-ready body puts message before data.
constexpr std::string_view kReadyBody = R"({"data":{"status":"ready"},"message":"success"})";
constexpr std::string_view kNotReadyBody = R"({"message":"database not reachable","data":null})";

// Tests that call Get use the server that AppTest provides, which has metrics off (see
// MetricsAreOffByDefault); the tests that need /metrics start their own TestServer.
class OpsTest : public AppTest {};

TEST_F(OpsTest, HealthAnswersWithoutTokenAndIsNeverCached) {
  // The same probe with no header and with an arbitrary bearer token: health must answer
  // identically either way, so it neither needs a token nor rejects one.
  for (const test::HeaderList& headers :
       {test::HeaderList{}, test::HeaderList{{"Authorization", "Bearer x"}}}) {
    auto res = Get("/healthz", headers);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"data":{"status":"ok"},"message":"success"})");
    EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.Header("Cache-Control"), "no-store");
    // no-store together with no ETag leaves a client nothing to reuse or revalidate, so every
    // probe reaches the server.
    EXPECT_FALSE(res.HasHeader("ETag"));
  }
  auto ready = Get("/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, kReadyBody);
  EXPECT_EQ(ready.Header("Cache-Control"), "no-store");
}

TEST_F(OpsTest, MetricsAreOffByDefault) {
  // With metrics off, /metrics is answered like a path with no route: a plain-text 404, not the
  // JSON error shape.
  auto res = Get("/metrics");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found");
  EXPECT_EQ(res.Header("Content-Type"), "text/plain");
}

TEST_F(OpsTest, ProbesAndScrapesWriteNoAccessLine) {
  // Metrics are on so that /metrics exists, and what this test checks is that it stays quiet, not
  // that it is missing.
  TestServer server(app::AppSettings{.metrics = true});
  log::Flush();  // lines of earlier tests are not this one's
  ::testing::internal::CaptureStdout();
  // /no-such-page is the control: it must log a line, which shows the capture works and makes the
  // absence of the other three meaningful.
  for (const char* target : {"/healthz", "/readyz", "/metrics", "/no-such-page"}) {
    // Status 0 would mean no HTTP answer at all; any real status will do here.
    EXPECT_NE(test::Fetch(server.Port(), {.target = target}).status, 0);
  }
  // A second flush makes sure that every line of these four requests reaches stdout before the
  // capture is read.
  log::Flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  // An access line ends with the quoted target followed by a newline.
  EXPECT_NE(out.find("GET \"/no-such-page\"\n"), std::string::npos) << out;
  for (const char* quiet : {"\"/healthz\"", "\"/readyz\"", "\"/metrics\""})
    EXPECT_EQ(out.find(quiet), std::string::npos) << quiet << "\n" << out;
}

TEST_F(OpsTest, AScrapeShowsTheRequestsBefore) {
  TestServer server(app::AppSettings{.metrics = true});
  auto fetch = [&](std::string method, std::string target) {
    return test::Fetch(server.Port(), {.method = std::move(method), .target = std::move(target)}).status;
  };
  EXPECT_EQ(fetch("GET", "/tools/profile"), 200);
  EXPECT_EQ(fetch("GET", "/tools/profile"), 200);
  // /tools/4242 matches the route pattern /tools/:resourceId, so it is counted under that pattern
  // even though it answers 404; the two random paths match no route and are counted together under
  // "unmatched".
  EXPECT_EQ(fetch("GET", "/tools/4242"), 404);
  EXPECT_EQ(fetch("GET", "/random/path/1"), 404);
  EXPECT_EQ(fetch("GET", "/random/path/2"), 404);
  // The expected lines count this OPTIONS under "unmatched" with status 204, not under
  // /tools/profile.
  EXPECT_EQ(fetch("OPTIONS", "/tools/profile"), 204);
  // Without a token the logout answers 401, and that is still counted under its own route.
  EXPECT_EQ(fetch("POST", "/users/logout"), 401);

  auto page = test::Fetch(server.Port(), {.target = "/metrics"});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  // Each entry only has to occur somewhere in the page. Entries that end in a space check the name
  // and labels only, because pool and worker values depend on timing. Entries that start with a
  // newline pin the name to the start of a line. The duration count and the cumulative +Inf bucket
  // both show 2, one for each /tools/profile request.
  for (const char* line : {
           "lorvane_http_requests_total{route=\"/tools/profile\",method=\"GET\",status=\"200\"} 2\n",
           "lorvane_http_requests_total{route=\"/tools/:resourceId\",method=\"GET\",status=\"404\"} 1\n",
           "lorvane_http_requests_total{route=\"unmatched\",method=\"GET\",status=\"404\"} 2\n",
           "lorvane_http_requests_total{route=\"unmatched\",method=\"OPTIONS\",status=\"204\"} 1\n",
           "lorvane_http_requests_total{route=\"/users/logout\",method=\"POST\",status=\"401\"} 1\n",
           "lorvane_http_request_duration_seconds_count{route=\"/tools/profile\",method=\"GET\"} 2\n",
           "lorvane_http_request_duration_seconds_bucket{route=\"/tools/"
           "profile\",method=\"GET\",le=\"+Inf\"} 2\n",
           "# TYPE lorvane_db_pool_connections gauge\n",
           "lorvane_db_pool_connections{state=\"in_use\"} ",
           "lorvane_db_pool_connections{state=\"idle\"} ",
           "# TYPE lorvane_db_pool_waits_total counter\n",
           "\nlorvane_workers_busy ",
           "\nlorvane_workers ",
           "\nlorvane_image_downloads_in_flight 0\n",
           "\nlorvane_image_downloads_refused_total 0\n",
       }) {
    EXPECT_NE(page.body.find(line), std::string::npos) << line << "\n" << page.body;
  }
  // The random paths did not become labels.
  EXPECT_EQ(page.body.find("/random"), std::string::npos);
}

// A MariaDB of the test's own, next to this run's test server: readiness
// follows it down, back up, and into a freeze.
class Readiness : public ::testing::Test {
 protected:
  // The readiness database listens one port above the shared test database, so both can run side
  // by side.
  static unsigned Port() { return TestDbPort() + 1; }
  static std::string Start() { return "start readiness " + std::to_string(Port()); }
  // Any instance left over from an earlier run is stopped first, so that call's result is ignored.
  // Then the port must be free before the start; a failed ASSERT here skips the test body.
  void SetUp() override {
    RunDbScript("stop readiness");
    auto free = EnsurePortFree(Port());
    ASSERT_TRUE(free) << free.error().message;
    ASSERT_EQ(RunDbScript(Start()), 0);
  }
  // Runs even after failed assertions, so a frozen or still-running database is stopped.
  void TearDown() override { RunDbScript("stop readiness"); }
};

TEST_F(Readiness, FollowsTheDatabaseDownUpAndFrozen) {
  // The server gets this database instead of the shared one, so stopping it affects only this
  // test.
  auto opened = db::Database::Open("root@tcp(127.0.0.1:" + std::to_string(Port()) + ")/mysql?parseTime=true");
  ASSERT_TRUE(opened) << opened.error().message;
  TestServer server({}, *opened);
  auto ready = [&] { return test::Fetch(server.Port(), {.target = "/readyz"}); };

  auto up = ready();
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, kReadyBody);

  // The first probe after the stop must already answer 503; there is no retry, so readiness is
  // checked on each request and not remembered.
  ASSERT_EQ(RunDbScript("stop readiness"), 0);
  auto down = ready();
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body, kNotReadyBody);
  EXPECT_EQ(down.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(down.Header("Cache-Control"), "no-store");

  // The first probe after the restart must answer 200, without waiting or retrying.
  ASSERT_EQ(RunDbScript(Start()), 0);
  EXPECT_EQ(ready().status, 200);

  // Frozen: the ping goes unanswered. Probes at once share one ping and
  // each answers 503; health still answers meanwhile.
  std::ifstream pid_file(LORVANE_SOURCE_DIR "/.data/mariadb-readiness/mysqld.pid");
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  // FrozenProcess holds mysqld stopped while it is alive; Stopped() confirms that the freeze took
  // effect before any probe runs.
  test::FrozenProcess frozen(pid);
  ASSERT_TRUE(frozen.Stopped()) << "the server did not stop";
  std::vector<std::future<test::HttpResponse>> probes;
  // std::launch::async puts each probe on its own thread, so all six are in flight at the same
  // time while the ping hangs.
  for (int i = 0; i < 6; ++i) probes.push_back(std::async(std::launch::async, ready));
  for (auto& probe : probes) {
    auto res = probe.get();
    EXPECT_EQ(res.status, 503);
    EXPECT_EQ(res.body, kNotReadyBody);
  }
  // Health never consults the database, so it answers at once even while the database is frozen.
  EXPECT_EQ(test::Fetch(server.Port(), {.target = "/healthz"}).status, 200);

  frozen.Resume();
  // The ping that hung ends once the server runs again; a later one answers.
  int status = 0;
  // Up to 50 tries 100 ms apart, about five seconds, for the resumed database to answer a new
  // ping.
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = ready().status;
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace lorvane::testing
