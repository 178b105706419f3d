/*
 * Checks that ConcurrencyLimit::Enter never admits more callers than its slots. Twelve threads
 * each enter five times, count how many are inside, and record the highest count seen.
 */
#include "utils/concurrency_limit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace lorvane {
namespace {

TEST(ConcurrencyLimit, NeverLetsMoreThanItsSlotsIn) {
  ConcurrencyLimit limit(3);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        // The slot lives until the end of the round, so the decrement of inside happens while it
        // is still held.
        auto slot = limit.Enter();
        int now = ++inside;
        int seen = most.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once most holds now or a
        // larger value.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // room for the others to pile up
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(limit.Waiting(), 0u);
}

}  // namespace
}  // namespace lorvane
