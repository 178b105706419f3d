#include "http/worker_pool.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "utils/log.hpp"

namespace lorvane::http {

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(options) {
  std::lock_guard lock(mutex_);
  std::size_t warm = std::max<std::size_t>(1, std::min(options_.min_threads, options_.max_threads));
  for (std::size_t i = 0; i < warm; ++i) Spawn();
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // Each idle thread takes one task; any task beyond them gets a new thread.
  if (queue_.size() > idle_ && threads_ < std::max<std::size_t>(1, options_.max_threads)) {
    Spawn();
  } else {
    work_.notify_one();
  }
}

void WorkerPool::Spawn() {
  try {
    // Detached: a thread that ends on its own cannot be joined by itself.
    // The destructor waits for the count instead.
    std::thread([this] { Run(); }).detach();
    ++threads_;
  } catch (const std::system_error& e) {
    // Out of threads: the task waits for a running one, which always exists
    // once the pool has started.
    log::Printf("http: cannot start a worker thread: {}", e.what());
  }
}

void WorkerPool::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds is released outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woken = work_.wait_for(lock, options_.idle_timeout, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken && threads_ > options_.min_threads) break;
  }
  // The last touch of the pool: the destructor may return once it sees 0.
  if (--threads_ == 0) ended_.notify_all();
}

}  // namespace lorvane::http
