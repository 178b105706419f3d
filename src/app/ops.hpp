#pragma once
// The operator's endpoints: GET /healthz (the process runs), GET /readyz (the
// database answers a ping) and GET /metrics (Prometheus text format), and
// what the scrape reads.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "db/database.hpp"
#include "http/request_metrics.hpp"
#include "http/router.hpp"
#include "media/download_gate.hpp"

namespace lorvane::app {

struct App;

// How long /readyz waits for the database's answer before it says 503: the
// reply comes within a second, also when the database is frozen.
inline constexpr std::chrono::milliseconds kReadinessWait{800};

// What /metrics shows: the router's request counters, and at each scrape the
// pool, the handler threads and the image downloads.
class Metrics {
 public:
  Metrics(std::shared_ptr<db::Database> db, std::shared_ptr<media::DownloadGate> downloads);

  // Both are set before the server serves and never again: the counters
  // once the route table is complete, the handler threads once the server
  // exists.
  void CountRequests(std::shared_ptr<http::RequestMetrics> requests) { requests_ = std::move(requests); }
  void WatchWorkers(std::function<std::size_t()> threads, std::function<std::size_t()> busy);

  // The whole page in the Prometheus text format 0.0.4.
  std::string Text() const;

 private:
  std::shared_ptr<db::Database> db_;
  std::shared_ptr<media::DownloadGate> downloads_;
  std::shared_ptr<http::RequestMetrics> requests_;
  std::function<std::size_t()> worker_threads_;
  std::function<std::size_t()> busy_workers_;
};

// Registers /healthz, /readyz and /metrics on router, without access lines.
// /metrics answers the router's plain 404 unless serve_metrics and the app
// has metrics on.
void OpsRoutes(http::Router& router, const App& app, bool serve_metrics);

// The router of the separate metrics listener (METRICS_LISTEN): /metrics
// alone.
std::unique_ptr<http::Router> NewMetricsRouter(const App& app);

}  // namespace lorvane::app
