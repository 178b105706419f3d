#pragma once
// What the object graph is built from (app::NewApp): the settings the wiring
// reads once from the configuration, and the server's shutdown signal.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/download_gate.hpp"
#include "utils/context.hpp"
#include "utils/rate_limiter.hpp"

namespace lorvane::config {
struct Config;
struct ImageDownloadLimits;
struct RateLimits;
struct Operations;
}  // namespace lorvane::config

namespace lorvane::app {

// The rows that large list pages may hold at once (RowBudget). A tool list
// row holds about 2 KiB at the peak of its read, while its reply map is built
// (docs/architecture.md, "Memory per request"), so the whole budget is some
// 200 MB, however many large pages are asked for at once.
struct PageBudgetOptions {
  std::int64_t rows = 100000;
  // Pages up to this size never wait.
  std::int64_t small_rows = 100;
};

// The limits per client address (failed logins: per account), each off
// unless set. The wiring sets them from the configuration, whose defaults
// are on (config::RateLimits); test servers turn on the ones they test.
struct LimitSettings {
  RateLimit login{};
  RateLimit loginFailures{};
  RateLimit registration{};
  RateLimit forgotPassword{};
  RateLimit writes{};
  RateLimit imageDownloads{};
  // Peers whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies{};
};

// What the object graph is built from: the configuration, read once by the
// wiring (SettingsFrom), and the server's shutdown signal.
struct AppSettings {
  // Signs and checks tokens; the password-reset codes are keyed from it.
  std::string tokenSecret{};
  // Password hashes and checks at once: the password hasher's threads.
  unsigned hashingSlots = 1;
  // Image downloads of the normaliser and of tool submissions: their bounds,
  // and whether they may reach internal hosts.
  media::DownloadBounds downloads{};
  bool allowPrivateDownloads = false;
  // Cancelled when the server begins to shut down: downloads in flight stop.
  Context stopping{};
  // The row budget of the list routes.
  PageBudgetOptions pages{};
  LimitSettings limits{};
  // The max-age of public reads (Cache-Control).
  std::chrono::seconds cacheMaxAge{0};
  // The swagger-ui-dist folder of the reference page; empty: the one
  // scripts/install-deps.sh fills (config::DefaultDocsUIDir).
  std::string docsUIDir{};
  // The folder served under /uploads (UPLOAD_DIR); "uploads" when empty.
  std::string uploadDir{};
  // Request counters and the /metrics page (METRICS=on); with
  // metricsElsewhere the page is served on a listener of its own
  // (METRICS_LISTEN) and the main port answers 404 for it.
  bool metrics = false;
  bool metricsElsewhere = false;
  // The access log as JSON lines (ACCESS_LOG_FORMAT=json).
  bool jsonAccessLog = false;
};

AppSettings SettingsFrom(const config::Config& config, const config::ImageDownloadLimits& downloads,
                         const config::RateLimits& limits, std::chrono::seconds cache_max_age,
                         const config::Operations& ops);

}  // namespace lorvane::app
