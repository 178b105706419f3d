/*
 * Counts requests per key in fixed windows kept in a hash map, while a deque lists window starts
 * oldest first so eviction can walk them in order. Hit and Peek take the mutex. Hit drops its
 * key's ended window, evicts to make room for one new key, then counts or refuses. Peek only
 * reads. Decide turns a window, or none, into the reply fields. Evict and Decide rely on the
 * caller holding the lock.
 */
#include "utils/rate_limiter.hpp"

#include <algorithm>

namespace lorvane {

// Pops stale deque entries (the key is gone or has restarted) without touching the map. It stops
// at the first current, unended window once the map plus `room` fits. With max_keys_ 2, two live
// windows and room 1, 2+1 > 2, so the oldest window is erased even though it has not ended.
void RateLimiter::Evict(Clock::time_point now, std::size_t room) {
  while (!order_.empty()) {
    const auto& [start, key] = order_.front();
    auto it = windows_.find(key);
    bool current = it != windows_.end() && it->second.start == start;
    bool ended = start + limit_.window <= now;
    if (current && !ended && windows_.size() + room <= max_keys_) break;
    if (current) windows_.erase(it);
    order_.pop_front();
  }
}

// `remaining` counts the hit just taken when `counted` is set. With no window, a fresh one is
// assumed to start now, so the reset is the full window. With 59.2 s left, the ceiling gives 60.
RateDecision RateLimiter::Decide(const Window* window, Clock::time_point now, bool counted) const {
  RateDecision d;
  d.limit = limit_.count;
  unsigned used = window ? window->count : 0;
  d.allowed = counted || used < limit_.count;
  d.remaining = limit_.count > used ? limit_.count - used : 0;
  auto ends = window ? window->start + limit_.window : now + limit_.window;
  auto left = std::chrono::ceil<std::chrono::seconds>(ends - now).count();
  d.resetSeconds = std::max<std::int64_t>(left, 1);
  return d;
}

RateDecision RateLimiter::Hit(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(key);
  if (it != windows_.end() && it->second.start + limit_.window <= now) {
    windows_.erase(it);
    it = windows_.end();
  }
  if (it == windows_.end()) {
    Evict(now, 1);
    it = windows_.emplace(std::string(key), Window{now, 0}).first;
    order_.emplace_back(now, it->first);
  }
  // A refused hit is answered from the full window and does not raise its count.
  if (it->second.count >= limit_.count) return Decide(&it->second, now, false);
  ++it->second.count;
  return Decide(&it->second, now, true);
}

// Neither creates nor evicts a window. An ended window reads as no window, that is, a full
// allowance.
RateDecision RateLimiter::Peek(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(key);
  if (it == windows_.end() || it->second.start + limit_.window <= now) return Decide(nullptr, now, false);
  return Decide(&it->second, now, false);
}

std::size_t RateLimiter::Keys() const {
  std::lock_guard lock(mu_);
  return windows_.size();
}

}  // namespace lorvane
