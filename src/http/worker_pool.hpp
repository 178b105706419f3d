#pragma once
// The threads that run request handlers. Handlers block (on the database, on
// files), so a fixed pool lets a few stalled requests hold every thread and
// keep requests that never touch the database waiting. This pool grows a
// thread whenever a task finds no idle one, up to a high cap, and lets
// threads beyond the warm minimum end after a while without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lorvane::http {

struct WorkerPoolOptions {
  std::size_t min_threads = 16;    // started at once and kept
  std::size_t max_threads = 1024;  // beyond this, tasks queue
  std::chrono::milliseconds idle_timeout{10000};
};

class WorkerPool {
 public:
  explicit WorkerPool(WorkerPoolOptions options);
  // Runs what is still queued, then waits for every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Never blocks: an idle thread takes the task, or a new one starts, or
  // (at the cap) the task waits for the first thread that frees up.
  void Post(std::function<void()> task);

 private:
  void Spawn();  // with mutex_ held
  void Run();

  const WorkerPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace lorvane::http
