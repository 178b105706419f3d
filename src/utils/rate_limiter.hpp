#pragma once
// Fixed-window request counts per key (a client address, an account), in the
// memory of one process: across instances each counts on its own.
//
// A key's window starts with its first request and lasts `window`; within it
// at most `count` requests are allowed. The keys are bounded: windows that
// have ended are dropped as new ones start, and when the table is full the
// key whose window started first is dropped (it can then start afresh).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lorvane {

struct RateLimit {
  unsigned count = 0;  // requests per window; 0 turns the limit off
  std::chrono::seconds window{60};
  bool Off() const { return count == 0; }
};

// What a limited request is told (the X-RateLimit-* and Retry-After headers).
struct RateDecision {
  bool allowed = true;
  unsigned limit = 0;
  unsigned remaining = 0;
  // Whole seconds until the window ends, at least 1.
  std::int64_t resetSeconds = 0;
};

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  // Keys kept at most; some 150 bytes each.
  static constexpr std::size_t kDefaultMaxKeys = 100000;

  explicit RateLimiter(RateLimit limit, std::size_t max_keys = kDefaultMaxKeys)
      : limit_(limit), max_keys_(max_keys) {}
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  const RateLimit& Limit() const { return limit_; }
  // Counts a request of key; not allowed once the window holds `count`
  // (refused requests are not counted).
  RateDecision Hit(std::string_view key, Clock::time_point now = Clock::now());
  // Whether a request of key would be allowed, without counting it.
  RateDecision Peek(std::string_view key, Clock::time_point now = Clock::now());
  std::size_t Keys() const;

 private:
  struct Window {
    Clock::time_point start;
    unsigned count = 0;
  };
  // Drops the windows that ended, and the oldest ones beyond the bound; with
  // the lock held.
  void Evict(Clock::time_point now, std::size_t room);
  RateDecision Decide(const Window* window, Clock::time_point now, bool counted) const;

  const RateLimit limit_;
  const std::size_t max_keys_;
  mutable std::mutex mu_;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, Window, KeyHash, std::equal_to<>> windows_;
  // (start, key) in order of start; an entry whose key has started a newer
  // window since is skipped when it comes up.
  std::deque<std::pair<Clock::time_point, std::string>> order_;
};

}  // namespace lorvane
