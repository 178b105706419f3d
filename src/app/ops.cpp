/*
 * Serves the operational routes: liveness, database readiness and a Prometheus-style text metrics
 * page, either on the main router or on a separate metrics router. Metrics::Text gathers its
 * numbers again at every scrape, from the database pool, the download gate and, once WatchWorkers
 * has been called, the worker callbacks. Every answer these routes give carries Cache-Control:
 * no-store.
 */
#include "app/ops.hpp"

#include <fmt/format.h>

#include <iterator>

#include "app/app.hpp"
#include "response/response.hpp"

namespace lorvane::app {
namespace {

constexpr std::string_view kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

// Probes and scrapes must never be answered from a cache.
void NoStore(http::Response& res) { res.SetHeader("Cache-Control", "no-store"); }

// Renders {"data":{"status":…},"message":"success"} with the given status word.
void Status(http::Response& res, std::string_view status) {
  response::Render(res, [&](json::Out& out) {
    out.BeginMap().Key("data").BeginMap().Field("status", status).End().Field("message", "success").End();
  });
  NoStore(res);
}

// Uses the same body the router gives an unmatched path, so a disabled /metrics looks like any
// unknown route.
void NotFound(http::Response& res) { res.Send(404, "text/plain", "404 page not found"); }

// Writes the HELP, TYPE and sample lines; Gauge(out, "x", "h", "gauge", 3) gives "# HELP x h\n#
// TYPE x gauge\nx 3\n". Counters go through it by passing "counter" as the type.
void Gauge(std::string& out, std::string_view name, std::string_view help, std::string_view type,
           std::uint64_t value) {
  fmt::format_to(std::back_inserter(out), "# HELP {0} {1}\n# TYPE {0} {2}\n{0} {3}\n", name, help, type,
                 value);
}

}  // namespace

Metrics::Metrics(std::shared_ptr<db::Database> db, std::shared_ptr<media::DownloadGate> downloads)
    : db_(std::move(db)), downloads_(std::move(downloads)) {}

// Text checks only worker_threads_ before calling both callbacks, so the two must always be set
// together.
void Metrics::WatchWorkers(std::function<std::size_t()> threads, std::function<std::size_t()> busy) {
  worker_threads_ = std::move(threads);
  busy_workers_ = std::move(busy);
}

std::string Metrics::Text() const {
  std::string out;
  if (requests_) requests_->WriteText(out);
  db::PoolStats pool = db_->Stats();
  out +=
      "# HELP lorvane_db_pool_connections Pooled database connections, by state.\n"
      "# TYPE lorvane_db_pool_connections gauge\n";
  // The doubled braces are fmt's escape and produce the literal label braces.
  fmt::format_to(std::back_inserter(out), "lorvane_db_pool_connections{{state=\"in_use\"}} {}\n",
                 pool.in_use);
  fmt::format_to(std::back_inserter(out), "lorvane_db_pool_connections{{state=\"idle\"}} {}\n", pool.idle);
  Gauge(out, "lorvane_db_pool_waiting", "Callers waiting now for a pooled connection.", "gauge",
        static_cast<std::uint64_t>(pool.waiting));
  Gauge(out, "lorvane_db_pool_waits_total", "Callers that had to wait for a pooled connection.", "counter",
        pool.waits);
  if (worker_threads_) {
    Gauge(out, "lorvane_workers", "Handler threads.", "gauge", worker_threads_());
    Gauge(out, "lorvane_workers_busy", "Handler threads running a request.", "gauge", busy_workers_());
  }
  Gauge(out, "lorvane_image_downloads_in_flight", "Image downloads running now.", "gauge",
        downloads_->Running());
  Gauge(out, "lorvane_image_downloads_refused_total",
        "Image downloads refused at the server-wide or per-account bound.", "counter", downloads_->Refused());
  return out;
}

// /metrics is registered even when serve_metrics is false; it then answers 404 instead.
void OpsRoutes(http::Router& router, const App& app, bool serve_metrics) {
  // neverBlocks lets RunsInline answer these routes on the I/O thread even while every handler
  // thread is busy.
  const http::RouteTraits quiet{.accessLog = false, .neverBlocks = true};
  router.Handle(
      "GET", "/healthz", [](http::Request&, http::Response& res) { Status(res, "ok"); }, {}, quiet);
  // The ping waits for the database, so it runs on a handler thread.
  router.Handle("GET", "/readyz",
                [db = app.db](http::Request&, http::Response& res) {
                  // Waits up to kReadinessWait for the database; if it is not reached in time, the
                  // answer is a 503.
                  if (db->Reachable(kReadinessWait)) return Status(res, "ready");
                  response::Error(res, 503, "database not reachable");
                  NoStore(res);
                },
                {}, {.accessLog = false});
  std::shared_ptr<const Metrics> metrics = serve_metrics ? app.metrics : nullptr;
  router.Handle(
      "GET", "/metrics",
      [metrics](http::Request&, http::Response& res) {
        if (!metrics) return NotFound(res);
        res.Send(200, kMetricsType, metrics->Text());
        NoStore(res);
      },
      {}, quiet);
}

// Calls metrics->Text() with no null check, so app.metrics must already be set when this router is
// built.
std::unique_ptr<http::Router> NewMetricsRouter(const App& app) {
  auto router = std::make_unique<http::Router>();
  std::shared_ptr<const Metrics> metrics = app.metrics;
  router->Handle("GET", "/metrics",
                 [metrics](http::Request&, http::Response& res) {
                   res.Send(200, kMetricsType, metrics->Text());
                   NoStore(res);
                 },
                 {}, {.accessLog = false, .neverBlocks = true});
  return router;
}

}  // namespace lorvane::app
