#include "http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "utils/long_wait.hpp"

namespace lorvane::http {
namespace {

// Set when the thread that ran the task has finished its thread-local
// destructors, the last thing a thread does. The pause leaves time for an
// owner that does not wait for it to go on without it.
struct MarkOnThreadExit {
  std::atomic<bool>* ended = nullptr;
  ~MarkOnThreadExit() {
    if (!ended) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ended->store(true);
  }
};
thread_local MarkOnThreadExit mark_on_exit;

TEST(WorkerPool, DestructorWaitsUntilEveryThreadHasEnded) {
  for (std::size_t threads : {1u, 4u}) {
    std::atomic<bool> ended{false};
    std::atomic<bool> ran{false};
    {
      WorkerPool pool({.min_threads = threads, .max_threads = threads});
      pool.Post([&] {
        mark_on_exit.ended = &ended;
        ran = true;
      });
    }
    EXPECT_TRUE(ran) << threads;
    EXPECT_TRUE(ended) << threads;
  }
}

// Tasks waiting for a password hash hold their threads but no connection:
// the pool puts other threads in their place, so a request queued behind
// them runs at once, not after the stall watch (which is kept out of reach
// here).
TEST(WorkerPool, TasksInALongWaitAreReplaced) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch both_waiting(2);
  std::promise<void> third_ran;
  {
    WorkerPool pool({.min_threads = 2, .max_threads = 8, .stall_timeout = std::chrono::hours(1)});
    for (int i = 0; i < 2; ++i) {
      pool.Post([&] {
        LongWait hashing;
        both_waiting.count_down();
        released.wait();
      });
    }
    // Only once both kept threads are in their long waits: the third task
    // then runs on a thread started for it, or not at all.
    both_waiting.wait();
    pool.Post([&] { third_ran.set_value(); });
    // Generous: the stall watch would need an hour.
    EXPECT_EQ(third_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    release.set_value();
  }
}

}  // namespace
}  // namespace lorvane::http
