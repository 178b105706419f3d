/*
 * Counts requests in fixed, cache-line-aligned blocks of relaxed atomics. There is one series for
 * each route label given to the constructor, in the router's index order, then eight shared
 * unmatched series: seven methods and "other". Record maps the status to a slot and the latency to
 * a bucket, then adds to three counters. WriteText loads them, skips series with nothing recorded,
 * makes the buckets cumulative and turns nanoseconds into seconds.
 */
#include "http/request_metrics.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <iterator>

namespace lorvane::http {
namespace {

// The statuses the server answers, each a series of its own; any other
// counts under its class ("4xx"), so the set of series stays fixed.
constexpr std::array<unsigned, 26> kStatuses = {200, 201, 204, 206, 301, 302, 304, 307, 308,
                                                400, 401, 403, 404, 405, 408, 409, 413, 415,
                                                422, 429, 431, 500, 501, 502, 503, 504};
constexpr std::array<std::string_view, 5> kClasses = {"1xx", "2xx", "3xx", "4xx", "5xx"};
// 31 slots: 0 to 25 are the named statuses in kStatuses order, and 26 to 30 are the classes in
// kClasses order.
constexpr std::size_t kStatusSlots = kStatuses.size() + kClasses.size();

// Slot of each status from 0 to 599; past that, the 5xx class.
constexpr auto kSlotOf = [] {
  std::array<std::uint8_t, 600> slots{};
  for (unsigned s = 0; s < slots.size(); ++s) {
    // The class index is the hundreds digit less one, so 404 gives 3 and slot 26 + 3 = 29 ("4xx");
    // anything below 100 gets index 4, the 5xx class.
    unsigned cls = s < 100 ? 4 : s / 100 - 1;
    slots[s] = static_cast<std::uint8_t>(kStatuses.size() + cls);
  }
  // Named statuses then overwrite their class slot; every slot number is below 31, so it fits in a
  // byte.
  for (std::size_t i = 0; i < kStatuses.size(); ++i) slots[kStatuses[i]] = static_cast<std::uint8_t>(i);
  return slots;
}();

// Upper bounds of the latency buckets, in nanoseconds and as written.
constexpr std::array<std::int64_t, 13> kBucketNs = {1000000,    2500000,    5000000,    10000000,  25000000,
                                                    50000000,   100000000,  250000000,  500000000, 1000000000,
                                                    2500000000, 5000000000, 10000000000};
constexpr std::array<std::string_view, 13> kBucketLe = {
    "0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10"};

constexpr std::array<std::string_view, 7> kMethods = {"GET",    "HEAD",    "POST", "PUT",
                                                      "DELETE", "OPTIONS", "PATCH"};

}  // namespace

// One cache line apiece at least: series of different routes are written
// from different threads.
struct alignas(64) RequestMetrics::Series {
  std::array<std::atomic<std::uint64_t>, kStatusSlots> statuses{};
  std::array<std::atomic<std::uint64_t>, kBucketNs.size() + 1> buckets{};  // not cumulative; last: +Inf
  std::atomic<std::uint64_t> sum_ns{0};
};

RequestMetrics::RequestMetrics(std::vector<RouteLabel> routes)
    : labels_(std::move(routes)), routes_(labels_.size()) {
  // routes_ was set from labels_ before these pushes, since labels_ is declared first and so built
  // first. It therefore counts only the router's routes; the eight extra labels follow, and
  // series_ gets one block per label.
  for (auto method : kMethods) labels_.push_back({std::string(method), std::string(kUnmatched)});
  labels_.push_back({"other", std::string(kUnmatched)});
  series_ = std::make_unique<Series[]>(labels_.size());
}

RequestMetrics::~RequestMetrics() = default;

// Compares case-sensitively, so "get" or "PROPFIND" both land on the "other" series at routes_ +
// 7.
std::size_t RequestMetrics::Unmatched(std::string_view method) const {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i] == method) return routes_ + i;
  }
  return routes_ + kMethods.size();
}

void RequestMetrics::Record(std::size_t series, unsigned status, std::chrono::nanoseconds elapsed) {
  Series& s = series_[series];
  // Statuses of 600 and up read slot 599, the 5xx class; the caller must pass a series below the
  // label count, as nothing checks it here.
  s.statuses[kSlotOf[status < kSlotOf.size() ? status : kSlotOf.size() - 1]].fetch_add(
      1, std::memory_order_relaxed);
  std::size_t bucket = 0;
  while (bucket < kBucketNs.size() && elapsed.count() > kBucketNs[bucket]) ++bucket;
  s.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  // A negative duration lands in bucket 0 and adds zero to the sum rather than wrapping the
  // unsigned total.
  s.sum_ns.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)),
                     std::memory_order_relaxed);
}

void RequestMetrics::WriteText(std::string& out) const {
  auto to = std::back_inserter(out);
  std::vector<std::string> labels;
  labels.reserve(labels_.size());
  for (const auto& label : labels_) {
    labels.push_back(fmt::format("route=\"{}\",method=\"{}\"", PrometheusLabel(label.pattern),
                                 PrometheusLabel(label.method)));
  }

  out += "# HELP lorvane_http_requests_total Requests answered, by route pattern, method and status.\n";
  out += "# TYPE lorvane_http_requests_total counter\n";
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    for (std::size_t slot = 0; slot < kStatusSlots; ++slot) {
      auto n = series_[i].statuses[slot].load(std::memory_order_relaxed);
      if (n == 0) continue;
      if (slot < kStatuses.size()) {
        fmt::format_to(to, "lorvane_http_requests_total{{{},status=\"{}\"}} {}\n", labels[i], kStatuses[slot],
                       n);
      } else {
        fmt::format_to(to, "lorvane_http_requests_total{{{},status=\"{}\"}} {}\n", labels[i],
                       kClasses[slot - kStatuses.size()], n);
      }
    }
  }

  out +=
      "# HELP lorvane_http_request_duration_seconds Time from routing a request to its finished reply, by "
      "route pattern and method.\n";
  out += "# TYPE lorvane_http_request_duration_seconds histogram\n";
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const Series& s = series_[i];
    std::array<std::uint64_t, kBucketNs.size() + 1> counts;
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
      counts[b] = s.buckets[b].load(std::memory_order_relaxed);
      total += counts[b];
    }
    // total comes from the same loads as the buckets, so +Inf and _count agree with the cumulative
    // lines even while Record runs; the sum is loaded later and may be slightly ahead.
    if (total == 0) continue;
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < kBucketNs.size(); ++b) {
      // Bucket counts {2, 0, 3, ...} print 2, 2, 5, ... for le 0.001, 0.0025, 0.005.
      cumulative += counts[b];
      fmt::format_to(to, "lorvane_http_request_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", labels[i],
                     kBucketLe[b], cumulative);
    }
    fmt::format_to(to, "lorvane_http_request_duration_seconds_bucket{{{},le=\"+Inf\"}} {}\n", labels[i],
                   total);
    fmt::format_to(to, "lorvane_http_request_duration_seconds_sum{{{}}} {}\n", labels[i],
                   static_cast<double>(s.sum_ns.load(std::memory_order_relaxed)) / 1e9);
    fmt::format_to(to, "lorvane_http_request_duration_seconds_count{{{}}} {}\n", labels[i], total);
  }
}

std::string PrometheusLabel(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // Only backslash, double quote and newline are escaped: a"b becomes a\"b, while other control
    // bytes pass as they are.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace lorvane::http
