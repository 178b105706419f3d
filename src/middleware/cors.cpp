#include "middleware/cors.hpp"

#include <array>
#include <string_view>

namespace lorvane::middleware {

namespace {

// The local development front ends, compared byte for byte.
constexpr std::array<std::string_view, 4> kAllowedOrigins = {
    "http://localhost:3000",
    "http://localhost:3001",
    "http://127.0.0.1:3000",
    "http://127.0.0.1:3001",
};

}  // namespace

http::Middleware CORS() {
  return [](http::Request& req, http::Response& res) {
    // Room for these and the fields a handler adds, grown once.
    res.headers.reserve(res.headers.size() + 8);
    std::string_view origin = req.Header("Origin");
    if (!origin.empty()) {
      for (std::string_view allowed : kAllowedOrigins) {
        if (origin == allowed) {
          res.SetHeader("Access-Control-Allow-Origin", std::string(origin));
          break;
        }
      }
    }
    res.SetHeader("Access-Control-Allow-Credentials", "true");
    res.SetHeader(
        "Access-Control-Allow-Headers",
        "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
        "Cache-Control, X-Requested-With");
    res.SetHeader("Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE");
    // Front ends read the conditional-read and rate-limit headers too.
    res.SetHeader(
        "Access-Control-Expose-Headers",
        "Content-Length, Content-Type, ETag, Retry-After, X-RateLimit-Limit, X-RateLimit-Remaining, "
        "X-RateLimit-Reset, X-Request-Id");
    if (req.Method() == "OPTIONS") {
      res.status = 204;
      res.written = true;
      return false;
    }
    return true;
  };
}

}  // namespace lorvane::middleware
