/*
 * Reads the process's settings from environment variables and turns them into the config structs,
 * checking each value as it goes. getEnv treats an unset variable and an empty one alike, so every
 * Load function leaves a field at its struct default when its variable is blank. ParseDuration and
 * ParseCount are the shared checks: the timeouts, image-download limits, rate limits and cache age
 * are all built from them. Each Load function stops at the first bad variable and returns an error
 * that starts with that variable's name.
 */
#include "config/config.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <thread>

#include "utils/strings.hpp"

namespace lorvane::config {

std::string getEnv(std::string_view name, std::string_view fallback) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

Config LoadConfig() {
  return Config{
      .Port = getEnv("PORT", "8080"),
      .DatabaseURL = getEnv("DATABASE_URL", kDefaultDatabaseURL),
      .JWTSecret = getEnv("JWT_SECRET", ""),
      .HashingSlots = std::max(1u, std::thread::hardware_concurrency() / 2),
      .DocsUIDir = getEnv("DOCS_UI_DIR", DefaultDocsUIDir()),
      .UploadDir = getEnv("UPLOAD_DIR", "uploads"),
  };
}

Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  using namespace std::chrono;
  const Error wrong{fmt::format("\"{}\" is not a duration such as 500ms, 30s, 2m or 1h", text)};
  long long count = 0;
  // from_chars for a signed type accepts a leading '-', so the count < 0 check is needed; whatever
  // follows the digits is the unit.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end == text.data() || count < 0) return wrong;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  // Bounded first, so that the conversion below cannot overflow.
  constexpr auto kMost = duration_cast<milliseconds>(hours(24));
  // Because the raw count is capped at 86400000 first, even that many hours fits in 64-bit
  // milliseconds.
  if (count > kMost.count()) return Error{fmt::format("\"{}\" is longer than a day", text)};
  milliseconds value;
  // The unit must match exactly: "30 s" or a bare "30" fails with the generic message.
  if (unit == "ms") {
    value = milliseconds(count);
  } else if (unit == "s") {
    value = seconds(count);
  } else if (unit == "m") {
    value = minutes(count);
  } else if (unit == "h") {
    value = hours(count);
  } else {
    return wrong;
  }
  if (value.count() == 0) return Error{fmt::format("\"{}\" must be more than zero", text)};
  // A count within the cap can still exceed a day once scaled: "25h" becomes 90000000 ms.
  if (value > kMost) return Error{fmt::format("\"{}\" is longer than a day", text)};
  return value;
}

Result<HttpTimeouts> LoadHttpTimeouts() {
  HttpTimeouts timeouts;
  for (auto [name, field] :
       {std::pair{"HTTP_HEADER_TIMEOUT", &timeouts.Header}, std::pair{"HTTP_IDLE_TIMEOUT", &timeouts.Idle},
        std::pair{"HTTP_WRITE_TIMEOUT", &timeouts.Write}}) {
    std::string text = getEnv(name, "");
    // Unset variables keep the HttpTimeouts defaults; only the values that are set replace them.
    if (text.empty()) continue;
    auto parsed = ParseDuration(text);
    if (!parsed) return Error{std::string(name) + ": " + parsed.error().message};
    *field = *parsed;
  }
  return timeouts;
}

Result<unsigned> ParseCount(std::string_view text, unsigned most) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text such as "5x". Zero is refused here, and unsigned
  // from_chars accepts no sign.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > most)
    return Error{fmt::format("\"{}\" is not a whole number from 1 to {}", text, most)};
  return value;
}

Result<ImageDownloadLimits> LoadImageDownloadLimits() {
  ImageDownloadLimits limits;
  for (auto [name, field] : {std::pair{"IMAGE_DOWNLOADS_MAX", &limits.Max},
                             std::pair{"IMAGE_DOWNLOADS_PER_USER", &limits.PerUser}}) {
    std::string text = getEnv(name, "");
    if (text.empty()) continue;
    auto parsed = ParseCount(text, kMostImageDownloads);
    if (!parsed) return Error{std::string(name) + ": " + parsed.error().message};
    *field = *parsed;
  }
  if (std::string text = getEnv("IMAGE_DOWNLOADS_REQUEST_TIMEOUT", ""); !text.empty()) {
    auto parsed = ParseDuration(text);
    if (!parsed) return Error{"IMAGE_DOWNLOADS_REQUEST_TIMEOUT: " + parsed.error().message};
    limits.RequestTimeout = *parsed;
  }
  std::string allow = getEnv("IMAGE_DOWNLOAD_ALLOW_PRIVATE", "");
  // Any value other than "true" in any case or "1", including "yes", means false without an error.
  limits.AllowPrivate = EqualsNoCase(allow, "true") || allow == "1";
  return limits;
}

Result<RateLimit> ParseRateLimit(std::string_view text) {
  // RateLimit{} is the disabled value that the header's "0" stands for.
  if (text == "0") return RateLimit{};
  const Error wrong{fmt::format("\"{}\" is not a limit such as 60/5m, or 0", text)};
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return wrong;
  auto count = ParseCount(text.substr(0, slash), 1000000);
  // A bad count or window gives the generic message, not the inner error.
  if (!count) return wrong;
  auto window = ParseDuration(text.substr(slash + 1));
  if (!window) return wrong;
  // "60/5m" passes with a 300 s window, and "2000ms" becomes 2 s, but "1500ms" is rejected, since
  // RateLimit holds whole seconds.
  if (window->count() % 1000 != 0)
    return Error{fmt::format("\"{}\": the window must be whole seconds", text)};
  return RateLimit{*count, std::chrono::duration_cast<std::chrono::seconds>(*window)};
}

Result<RateLimits> LoadRateLimits() {
  RateLimits limits;
  for (auto [name, field] : {std::pair{"RATE_LIMIT_LOGIN", &limits.Login},
                             std::pair{"RATE_LIMIT_LOGIN_FAILURES", &limits.LoginFailures},
                             std::pair{"RATE_LIMIT_REGISTER", &limits.Register},
                             std::pair{"RATE_LIMIT_FORGOT_PASSWORD", &limits.ForgotPassword},
                             std::pair{"RATE_LIMIT_WRITES", &limits.Writes},
                             std::pair{"RATE_LIMIT_IMAGE_DOWNLOADS", &limits.ImageDownloads}}) {
    std::string text = getEnv(name, "");
    if (text.empty()) continue;
    auto parsed = ParseRateLimit(text);
    if (!parsed) return Error{std::string(name) + ": " + parsed.error().message};
    *field = *parsed;
  }
  std::string proxies = getEnv("TRUSTED_PROXIES", "");
  for (std::size_t start = 0; start <= proxies.size();) {
    auto comma = std::min(proxies.find(',', start), proxies.size());
    auto address = Trim(std::string_view(proxies).substr(start, comma - start));
    if (!address.empty()) limits.TrustedProxies.emplace_back(address);
    start = comma + 1;
  }
  return limits;
}

Result<std::chrono::seconds> LoadCacheMaxAge() {
  std::string text = getEnv("HTTP_CACHE_MAX_AGE", "");
  if (text.empty()) return std::chrono::seconds(0);
  // ParseCount refuses zero, so an explicit "0" is handled before the call.
  if (text == "0") return std::chrono::seconds(0);
  auto parsed = ParseCount(text, 86400);
  if (!parsed) return Error{"HTTP_CACHE_MAX_AGE: " + parsed.error().message};
  return std::chrono::seconds(*parsed);
}

namespace {

bool IsIPAddress(const std::string& host) {
  // 16 bytes is enough for either an IPv4 or an IPv6 address.
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// "host:port", "[v6 address]:port" or ":port" into an address the server
// listens on and a port from 1 to 65535.
Result<std::pair<std::string, std::string>> ParseListenAddress(std::string_view text) {
  const Error wrong{fmt::format("\"{}\" is not an address such as 127.0.0.1:9100 or :9100", text)};
  // rfind splits at the last colon, so "[::1]:9100" gives the host "[::1]", and the next line
  // strips the brackets.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return wrong;
  std::string host(text.substr(0, colon));
  std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  // An empty host is allowed and means every interface; any hostname other than localhost is
  // rejected.
  if (!host.empty() && !IsIPAddress(host)) return wrong;
  // ParseCount runs first and fails on an empty port, so port.front() only ever sees a non-empty
  // port; this rejects leading zeros such as "09100".
  if (!ParseCount(port, 65535) || port.front() == '0') return wrong;
  return std::pair{host, std::string(port)};
}

}  // namespace

Result<Operations> LoadOperations() {
  Operations ops;
  std::string metrics = getEnv("METRICS", "");
  // on and off are matched case-insensitively, but ACCESS_LOG_FORMAT below must be exactly
  // lowercase.
  if (EqualsNoCase(metrics, "on")) {
    ops.Metrics = true;
  } else if (!metrics.empty() && !EqualsNoCase(metrics, "off")) {
    return Error{fmt::format("METRICS: \"{}\" is neither on nor off", metrics)};
  }
  if (std::string listen = getEnv("METRICS_LISTEN", ""); !listen.empty()) {
    // METRICS is read before METRICS_LISTEN, so ops.Metrics is already known when this check runs.
    if (!ops.Metrics) return Error{"METRICS_LISTEN: set while METRICS is not on"};
    auto address = ParseListenAddress(listen);
    if (!address) return Error{"METRICS_LISTEN: " + address.error().message};
    ops.MetricsHost = address->first;
    ops.MetricsPort = address->second;
  }
  std::string format = getEnv("ACCESS_LOG_FORMAT", "");
  if (format == "json") {
    ops.JsonAccessLog = true;
  } else if (!format.empty() && format != "text") {
    return Error{fmt::format("ACCESS_LOG_FORMAT: \"{}\" is neither text nor json", format)};
  }
  return ops;
}

}  // namespace lorvane::config
