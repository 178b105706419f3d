#pragma once
// The threads that run request handlers. Handlers block (on the database, on
// files), so a fixed pool lets a few stalled requests hold every thread and
// keep requests that never touch the database waiting. This pool keeps a
// warm set of threads that take tasks in order, as a fixed pool does; when
// tasks wait and none has started for a while (every thread is stuck), it
// starts a thread for each waiting task, up to a high cap. A thread whose
// task waits in a LongWait (a password hash) is replaced at once while tasks
// wait, so that as many threads as the warm set keep taking them. Threads
// beyond the warm set end after a while without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace lorvane::http {

struct WorkerPoolOptions {
  std::size_t min_threads = 32;    // started at once and kept
  std::size_t max_threads = 1024;  // beyond this, tasks wait in the queue
  // Tasks waiting while none has started for this long: the pool grows.
  std::chrono::milliseconds stall_timeout{50};
  // A thread beyond the warm set ends after this long without work.
  std::chrono::milliseconds idle_timeout{10000};
};

class WorkerPool {
 public:
  explicit WorkerPool(WorkerPoolOptions options);
  // Runs what is still queued, then waits for every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Never blocks: an idle thread takes the task, or it waits its turn.
  void Post(std::function<void()> task);
  // Threads now, and those of them running a task (read under the pool's
  // lock: for scrapes, not for every request).
  std::size_t Threads() const;
  std::size_t Busy() const;

 private:
  void Spawn();  // with mutex_ held
  // With mutex_ held: threads for waiting tasks while fewer than the warm
  // set are outside a LongWait.
  void ReplaceLongWaiters();
  static void OnLongWait(void* pool, bool begins);
  void Run();
  void Watch();  // the stall watch, on its own thread

  const WorkerPoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable watch_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  std::unordered_map<std::thread::id, std::thread> running_;  // one per thread still in Run
  std::thread last_ended_;  // joined by the next thread to end, or the destructor
  std::size_t idle_ = 0;
  std::size_t long_waits_ = 0;                // threads whose task is in a LongWait
  std::uint64_t started_ = 0;                 // tasks taken so far: the sign of progress
  std::chrono::nanoseconds typical_task_{0};  // a moving average of task times
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace lorvane::http
