/*
 * Finds the client address behind trusted proxies and counts requests by it. Plain removes the
 * IPv4-mapped prefix, and Trusted compares the result with the proxy list. ClientAddress walks
 * X-Forwarded-For from the right while the hops are trusted. RateLimited feeds that address to the
 * RateLimiter.
 */
#include "middleware/rate_limit.hpp"

#include <algorithm>

#include "response/response.hpp"
#include "utils/strings.hpp"

namespace lorvane::middleware {

namespace {

// An IPv4 peer of a dual-stack socket reads as "::ffff:1.2.3.4".
std::string_view Plain(std::string_view address) {
  constexpr std::string_view kMapped = "::ffff:";
  if (address.size() > kMapped.size() && EqualsNoCase(address.substr(0, kMapped.size()), kMapped) &&
      address.find('.') != std::string_view::npos) {
    address.remove_prefix(kMapped.size());
  }
  return address;
}

bool Trusted(const TrustedProxies& proxies, std::string_view address) {
  return std::find(proxies.begin(), proxies.end(), Plain(address)) != proxies.end();
}

}  // namespace

std::string ClientAddress(const http::Request& req, const TrustedProxies& proxies) {
  std::string_view address = Plain(req.RemoteAddr());
  // When the peer is not trusted, X-Forwarded-For is ignored.
  if (proxies.empty() || !Trusted(proxies, address)) return std::string(address);
  std::string_view forwarded = req.Header("X-Forwarded-For");
  while (!forwarded.empty()) {
    auto comma = forwarded.rfind(',');
    std::string_view hop = Trim(comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1));
    forwarded = comma == std::string_view::npos ? std::string_view() : forwarded.substr(0, comma);
    // Empty hops, as in "a,,b", are skipped.
    if (hop.empty()) continue;
    address = Plain(hop);
    // If every hop is trusted, the loop ends on the leftmost one.
    if (!Trusted(proxies, address)) break;
  }
  return std::string(address);
}

http::Middleware RateLimited(std::shared_ptr<RateLimiter> limiter,
                             std::shared_ptr<const TrustedProxies> proxies) {
  return
      [limiter = std::move(limiter), proxies = std::move(proxies)](http::Request& req, http::Response& res) {
        // When the limit is off, nothing is counted and no headers are added.
        if (limiter->Limit().Off()) return true;
        RateDecision decision = limiter->Hit(ClientAddress(req, *proxies));
        if (!decision.allowed) {
          response::TooManyRequests(res, decision);
          return false;
        }
        response::RateHeaders(res, decision);
        return true;
      };
}

}  // namespace lorvane::middleware
