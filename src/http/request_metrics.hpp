#pragma once
// Request counters and latency histograms per route, for the Prometheus text
// format. Fixed arrays indexed by route: recording a request is three relaxed
// atomic additions, with no look-up, lock or allocation. Requests that match
// no route share one label per method, so random paths and methods cannot
// grow the set of series.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::http {

// A route as registered: its method and its pattern ("/tools/:resourceId").
struct RouteLabel {
  std::string method;
  std::string pattern;
  bool operator==(const RouteLabel&) const = default;
};

class RequestMetrics {
 public:
  // The label of requests that match no route.
  static constexpr std::string_view kUnmatched = "unmatched";

  // One series per route, in the order of the router's indices.
  explicit RequestMetrics(std::vector<RouteLabel> routes);
  ~RequestMetrics();
  RequestMetrics(const RequestMetrics&) = delete;
  RequestMetrics& operator=(const RequestMetrics&) = delete;

  // The series of a request no route matched, by its method (GET, HEAD,
  // POST, PUT, DELETE, OPTIONS, PATCH, or "other").
  std::size_t Unmatched(std::string_view method) const;
  // series: a route's index, or Unmatched(method).
  void Record(std::size_t series, unsigned status, std::chrono::nanoseconds elapsed);

  // lorvane_http_requests_total and lorvane_http_request_duration_seconds,
  // series that have seen no request left out.
  void WriteText(std::string& out) const;

 private:
  struct Series;
  std::vector<RouteLabel> labels_;  // routes, then the unmatched methods
  std::size_t routes_;
  std::unique_ptr<Series[]> series_;
};

// Escapes a Prometheus label value (backslash, quote, line end).
std::string PrometheusLabel(std::string_view value);

}  // namespace lorvane::http
