/*
 * Checks RequestMetrics, which keeps request counts and duration histograms per route-and-method
 * label and writes them as Prometheus text. Labels are addressed by their position in the list
 * given to the constructor. Record takes that index, a status and a duration, and Unmatched gives
 * the per-method index for requests that no route matched.
 */
#include "http/request_metrics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lorvane::http {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

TEST(RequestMetrics, HistogramBucketsAreCumulativeAndStatusesBounded) {
  // Label 0 is GET /a and label 1 is POST /a"b. The quote in the route must come out escaped as
  // \".
  RequestMetrics metrics({{"GET", "/a"}, {"POST", "/a\"b"}});
  metrics.Record(0, 200, milliseconds(1));     // on a bound: that bucket
  metrics.Record(0, 200, microseconds(1001));  // just past it: the next
  metrics.Record(0, 299, milliseconds(20));    // a status of no series of its own
  metrics.Record(0, 1000, milliseconds(20000));
  metrics.Record(1, 204, milliseconds(0));
  std::string text;
  metrics.WriteText(text);
  const std::string a = "route=\"/a\",method=\"GET\"";
  // The buckets are cumulative: 1 ms counts at 0.001, 1.001 ms first at 0.0025, 20 ms first at
  // 0.025, and 20 s only at +Inf, giving 1, 2, 3, 3, 4. The sum is 0.001 + 0.001001 + 0.02 + 20 =
  // 20.022001, and statuses 299 and 1000 fall into the 2xx and 5xx series.
  for (const std::string& line : std::vector<std::string>{
           "# TYPE lorvane_http_requests_total counter\n",
           "lorvane_http_requests_total{" + a + ",status=\"200\"} 2\n",
           "lorvane_http_requests_total{" + a + ",status=\"2xx\"} 1\n",
           "lorvane_http_requests_total{" + a + ",status=\"5xx\"} 1\n",
           "lorvane_http_requests_total{route=\"/a\\\"b\",method=\"POST\",status=\"204\"} 1\n",
           "# TYPE lorvane_http_request_duration_seconds histogram\n",
           "lorvane_http_request_duration_seconds_bucket{" + a + ",le=\"0.001\"} 1\n",
           "lorvane_http_request_duration_seconds_bucket{" + a + ",le=\"0.0025\"} 2\n",
           "lorvane_http_request_duration_seconds_bucket{" + a + ",le=\"0.025\"} 3\n",
           "lorvane_http_request_duration_seconds_bucket{" + a + ",le=\"10\"} 3\n",
           "lorvane_http_request_duration_seconds_bucket{" + a + ",le=\"+Inf\"} 4\n",
           "lorvane_http_request_duration_seconds_sum{" + a + "} 20.022001\n",
           "lorvane_http_request_duration_seconds_count{" + a + "} 4\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  // Methods no route has share the "other" series.
  EXPECT_EQ(metrics.Unmatched("BREW"), metrics.Unmatched("PROPFIND"));
  // Unmatched requests with known methods keep separate series per method.
  EXPECT_NE(metrics.Unmatched("GET"), metrics.Unmatched("POST"));
}

// Handler and I/O threads record at once; no count may be lost.
TEST(RequestMetrics, ConcurrentRecordsAllCount) {
  RequestMetrics metrics(std::vector<RouteLabel>{{"GET", "/a"}});
  const std::size_t unmatched = metrics.Unmatched("GET");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 record to the route and threads 1 and 3 to the unmatched GET series, 5000
      // each, so each series must total 10000.
      for (int i = 0; i < 5000; ++i) metrics.Record(t % 2 == 0 ? 0 : unmatched, 200, microseconds(i % 3000));
    });
  }
  for (auto& thread : threads) thread.join();
  std::string text;
  metrics.WriteText(text);
  EXPECT_THAT(text,
              HasSubstr("lorvane_http_requests_total{route=\"/a\",method=\"GET\",status=\"200\"} 10000\n"));
  EXPECT_THAT(
      text,
      HasSubstr("lorvane_http_request_duration_seconds_count{route=\"unmatched\",method=\"GET\"} 10000\n"));
}

}  // namespace
}  // namespace lorvane::http
