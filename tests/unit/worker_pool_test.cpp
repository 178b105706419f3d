#include "http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace lorvane::http
