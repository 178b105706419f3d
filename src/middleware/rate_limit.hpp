#pragma once
// Limits per client address on the routes that cost the most or that invite
// guessing (logins, registrations, resets, writes, image downloads).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"
#include "utils/rate_limiter.hpp"

namespace lorvane::middleware {

// Peers whose X-Forwarded-For header is believed.
using TrustedProxies = std::vector<std::string>;

// The client's address: the socket's peer, or, when that peer is a trusted
// proxy, the nearest address of X-Forwarded-For that is not one (read from
// the right, since each proxy appends the peer it saw). Only the first
// X-Forwarded-For field is read: the proxy must send one (nginx does).
std::string ClientAddress(const http::Request& req, const TrustedProxies& proxies);

// Counts every request by its client address; over the limit answers 429
// with Retry-After. Every reply of the route carries the X-RateLimit-*
// headers. A limit that is off passes everything and adds no headers.
http::Middleware RateLimited(std::shared_ptr<RateLimiter> limiter,
                             std::shared_ptr<const TrustedProxies> proxies);

}  // namespace lorvane::middleware
