/*
 * Checks rate limiting in three layers. RateLimiter counts hits per key in fixed windows at times
 * passed in by the caller. ClientAddress picks the address a request is counted under from the
 * peer and X-Forwarded-For. RateLimited joins the two as router middleware that sets the
 * X-RateLimit headers and answers 429. Times start from a zero time point, so window edges are
 * tested without sleeping.
 */
#include "middleware/rate_limit.hpp"

#include <gtest/gtest.h>

#include "http/router.hpp"
#include "utils/rate_limiter.hpp"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;

TEST(RateLimiter, FixedWindowsPerKey) {
  // Two hits are allowed per 60-second window.
  RateLimiter limiter({.count = 2, .window = 60s});
  const Clock::time_point t0{};
  auto first = limiter.Hit("a", t0);
  EXPECT_TRUE(first.allowed);
  EXPECT_EQ(first.limit, 2u);
  EXPECT_EQ(first.remaining, 1u);
  // The first hit at t0 opens a window ending at t0 + 60 s, so the reset is the whole 60.
  EXPECT_EQ(first.resetSeconds, 60);
  EXPECT_TRUE(limiter.Hit("a", t0 + 10s).allowed);
  // At 20.5 s into the window, 39.5 s are left, and the reported reset rounds this up to 40.
  auto third = limiter.Hit("a", t0 + 20500ms);
  EXPECT_FALSE(third.allowed);
  EXPECT_EQ(third.remaining, 0u);
  EXPECT_EQ(third.resetSeconds, 40);                // rounded up
  EXPECT_TRUE(limiter.Hit("b", t0 + 20s).allowed);  // keys count apart
  // A peek counts nothing; refused requests count nothing either.
  EXPECT_FALSE(limiter.Peek("a", t0 + 59s).allowed);
  EXPECT_TRUE(limiter.Peek("c", t0 + 59s).allowed);
  // Peeking at an unseen key reports the full count of 2, and peeking twice leaves it unchanged.
  EXPECT_EQ(limiter.Peek("c", t0 + 59s).remaining, 2u);
  // The window ends 60 s after its first request.
  auto next = limiter.Hit("a", t0 + 60s);
  EXPECT_TRUE(next.allowed);
  EXPECT_EQ(next.remaining, 1u);
  EXPECT_EQ(next.resetSeconds, 60);
}

TEST(RateLimiter, KeysAreBounded) {
  // The second argument caps the number of keys tracked at 3.
  RateLimiter limiter({.count = 1, .window = 60s}, 3);
  const Clock::time_point t0{};
  for (int i = 0; i < 10; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    // Each key is new and hit once, one second apart, so each first hit fits its limit of 1.
    EXPECT_TRUE(limiter.Hit(key, t0 + i * 1s).allowed);
  }
  EXPECT_EQ(limiter.Keys(), 3u);
  // The newest keys are the ones kept; the oldest started afresh.
  EXPECT_FALSE(limiter.Peek("k9", t0 + 10s).allowed);
  // k9 is still tracked with its one hit spent. k0 was pushed out, so it reads as a fresh key.
  EXPECT_TRUE(limiter.Peek("k0", t0 + 10s).allowed);
  // Ended windows leave as new ones start.
  EXPECT_TRUE(limiter.Hit("late", t0 + 200s).allowed);
  // Every earlier window had ended by 69 s (k9 started at 9 s), so at 200 s only "late" is left.
  EXPECT_EQ(limiter.Keys(), 1u);
  // A key that renews its window does not leave a stale entry behind.
  for (int i = 0; i < 100; ++i) (void)limiter.Hit("late", t0 + 200s + i * 61s);
  EXPECT_EQ(limiter.Keys(), 1u);
}

TEST(ClientAddress, ForwardedOnlyFromTrustedProxies) {
  const middleware::TrustedProxies proxies = {"10.0.0.1", "10.0.0.2"};
  struct Case {
    std::string peer;
    std::string forwarded;
    std::string client;
  };
  // Only a peer on the list, including its ::ffff: IPv4-mapped form, makes the header count. The
  // last case shows a blank entry is not taken as an address.
  const Case cases[] = {
      {"203.0.113.9", "", "203.0.113.9"},
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},  // not a proxy: the header is the client's own
      {"10.0.0.1", "", "10.0.0.1"},
      {"10.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"::ffff:10.0.0.1", "198.51.100.1", "198.51.100.1"},
      // A client's own entries come first; the proxies' appended ones win.
      {"10.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},
      {"10.0.0.1", "6.6.6.6, 198.51.100.1, 10.0.0.2", "198.51.100.1"},
      {"10.0.0.1", " , 10.0.0.2", "10.0.0.2"},
  };
  for (const auto& c : cases) {
    http::Values headers;
    if (!c.forwarded.empty()) headers.emplace_back("X-Forwarded-For", c.forwarded);
    http::Request req("GET", "/", headers, "", c.peer);
    EXPECT_EQ(middleware::ClientAddress(req, proxies), c.client) << c.peer << " / " << c.forwarded;
  }
  http::Request req("GET", "/", {{"X-Forwarded-For", "198.51.100.1"}}, "", "10.0.0.1");
  // With an empty proxy list the header is never used, even from the same peer.
  EXPECT_EQ(middleware::ClientAddress(req, {}), "10.0.0.1");
}

TEST(RateLimited, AnswersTooManyWithItsHeaders) {
  http::Router router;
  // The proxy list is empty, so both routes count the request under its peer, 192.0.2.1.
  auto proxies = std::make_shared<const middleware::TrustedProxies>();
  router.Handle("POST", "/x", [](http::Request&, http::Response& res) { res.Send(200, "text/plain", "ok"); },
                {middleware::RateLimited(std::make_shared<RateLimiter>(RateLimit{1, 60s}), proxies)});
  router.Handle("POST", "/off",
                [](http::Request&, http::Response& res) { res.Send(200, "text/plain", "ok"); },
                {middleware::RateLimited(std::make_shared<RateLimiter>(RateLimit{}), proxies)});
  auto serve = [&](const std::string& path) {
    http::Request req("POST", path, {}, "", "192.0.2.1");
    http::Response res;
    router.Serve(req, res);
    return res;
  };
  auto ok = serve("/x");
  EXPECT_EQ(ok.status, 200u);
  // The headers report the limit, what remains after this hit, and the seconds until the window
  // resets.
  EXPECT_EQ(ok.Header("X-RateLimit-Limit"), "1");
  EXPECT_EQ(ok.Header("X-RateLimit-Remaining"), "0");
  EXPECT_EQ(ok.Header("X-RateLimit-Reset"), "60");
  auto refused = serve("/x");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, R"({"message":"too many requests, try again later","data":null})");
  // Retry-After gives the seconds until the window resets, rounded up to 60 because both hits fall
  // in the same second.
  EXPECT_EQ(refused.Header("Retry-After"), "60");
  EXPECT_EQ(refused.Header("X-RateLimit-Remaining"), "0");
  for (int i = 0; i < 3; ++i) {
    auto off = serve("/off");
    EXPECT_EQ(off.status, 200u);
    EXPECT_EQ(off.Header("X-RateLimit-Limit"), "");
  }
}

}  // namespace
}  // namespace lorvane
