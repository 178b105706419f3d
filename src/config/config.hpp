#pragma once
// The process configuration: three environment variables, optionally filled
// from ".env" before start-up, the HTTP limits on slow and idle clients and
// the bounds on image downloads.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rate_limiter.hpp"
#include "utils/result.hpp"

namespace lorvane::config {

struct Config {
  std::string Port;
  std::string DatabaseURL;
  std::string JWTSecret;
  // How many password hashes and checks may run at once (the password
  // hasher's threads): half the cores, at least one. Each keeps a core busy
  // for tens of milliseconds.
  unsigned HashingSlots = 1;
  // DOCS_UI_DIR: the swagger-ui-dist folder the reference page (/docs)
  // serves its script and style from.
  std::string DocsUIDir;
  // UPLOAD_DIR: the folder served under /uploads, whose images/YYYY/MM
  // folders hold stored images; "uploads" in the working directory unless
  // set. Instances behind one proxy share it.
  std::string UploadDir;
};

// The folder scripts/install-deps.sh fills in this checkout (set at build
// time).
std::string_view DefaultDocsUIDir();

inline constexpr std::string_view kDefaultDatabaseURL =
    "root@tcp(127.0.0.1:3306)/lorvane?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci";

// The variable's value, or fallback when it is unset or empty.
std::string getEnv(std::string_view name, std::string_view fallback);
Config LoadConfig();

// How long the server waits for slow and idle clients.
struct HttpTimeouts {
  std::chrono::milliseconds Header{30000};  // HTTP_HEADER_TIMEOUT: a request's whole header
  std::chrono::milliseconds Idle{120000};   // HTTP_IDLE_TIMEOUT: the next request, or body progress
  std::chrono::milliseconds Write{60000};   // HTTP_WRITE_TIMEOUT: progress writing a reply
};

// A whole number and a unit: "500ms", "30s", "2m", "1h"; more than zero, at
// most a day.
Result<std::chrono::milliseconds> ParseDuration(std::string_view text);
// The three variables, each defaulting when unset or empty; a value that is
// not a duration is an error that names the variable.
Result<HttpTimeouts> LoadHttpTimeouts();

// How many image downloads may run at once, and for how long one request may
// download. A download holds a handler thread while it waits for the remote
// host, so the server-wide bound is at most the 32 threads the pool keeps:
// downloads alone never make it grow.
inline constexpr unsigned kMostImageDownloads = 32;
struct ImageDownloadLimits {
  unsigned Max = 8;      // IMAGE_DOWNLOADS_MAX: at once in the whole server
  unsigned PerUser = 2;  // IMAGE_DOWNLOADS_PER_USER: at once for one account
  // IMAGE_DOWNLOADS_REQUEST_TIMEOUT: the time all downloads of one request share
  std::chrono::milliseconds RequestTimeout{60000};
  // IMAGE_DOWNLOAD_ALLOW_PRIVATE=true (or 1) lets downloads reach internal
  // hosts; otherwise only public addresses are fetched.
  bool AllowPrivate = false;
};

// A whole number from 1 to most.
Result<unsigned> ParseCount(std::string_view text, unsigned most);
// The variables, each defaulting when unset or empty: the two counts from 1
// to kMostImageDownloads, the time a duration; a bad value is an error that
// names the variable.
Result<ImageDownloadLimits> LoadImageDownloadLimits();

// Requests per client address (and failed logins per account) in a window,
// counted per instance. Each is "<count>/<duration>" (e.g. "60/5m"); "0"
// turns it off.
struct RateLimits {
  RateLimit Login{60, std::chrono::minutes(5)};            // RATE_LIMIT_LOGIN
  RateLimit LoginFailures{10, std::chrono::minutes(5)};    // RATE_LIMIT_LOGIN_FAILURES, per account
  RateLimit Register{20, std::chrono::hours(1)};           // RATE_LIMIT_REGISTER
  RateLimit ForgotPassword{10, std::chrono::minutes(15)};  // RATE_LIMIT_FORGOT_PASSWORD
  // Comments, replies, submissions and uploads, together.
  RateLimit Writes{120, std::chrono::minutes(1)};         // RATE_LIMIT_WRITES
  RateLimit ImageDownloads{60, std::chrono::minutes(1)};  // RATE_LIMIT_IMAGE_DOWNLOADS
  // TRUSTED_PROXIES: addresses, comma-separated, whose X-Forwarded-For names
  // the client; from any other peer the header is ignored.
  std::vector<std::string> TrustedProxies;
};

// "<count>/<duration>" with a count up to a million and a duration of whole
// seconds, or "0".
Result<RateLimit> ParseRateLimit(std::string_view text);
Result<RateLimits> LoadRateLimits();

// HTTP_CACHE_MAX_AGE: the max-age of public reads, in whole seconds (0 to a
// day); 0 by default, so caches revalidate every time.
Result<std::chrono::seconds> LoadCacheMaxAge();

// Operations: the metrics endpoint and the form of the access log.
struct Operations {
  bool Metrics = false;  // METRICS=on|off (default off)
  // METRICS_LISTEN=host:port: /metrics only on this separate listener (an IP
  // address or "localhost"; an empty host means every interface). Empty:
  // /metrics on the main port.
  std::string MetricsHost;
  std::string MetricsPort;
  bool JsonAccessLog = false;  // ACCESS_LOG_FORMAT=text|json (default text)
};

// The three variables, each defaulting when unset or empty; a bad value is an
// error that names the variable. METRICS_LISTEN needs METRICS=on.
Result<Operations> LoadOperations();

}  // namespace lorvane::config
