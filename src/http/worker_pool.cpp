#include "http/worker_pool.hpp"

#include <algorithm>
#include <system_error>

#include "utils/log.hpp"
#include "utils/long_wait.hpp"

namespace lorvane::http {

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(options) {
  {
    std::lock_guard lock(mutex_);
    std::size_t warm = std::max<std::size_t>(1, std::min(options_.min_threads, options_.max_threads));
    for (std::size_t i = 0; i < warm; ++i) Spawn();
  }
  watcher_ = std::thread([this] { Watch(); });
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  watch_.notify_all();
  ended_.wait(lock, [&] { return running_.empty(); });
  std::thread last = std::move(last_ended_);
  lock.unlock();
  // Joined, not just counted: a thread is not over when it leaves Run; its
  // thread-local destructors (OpenSSL's per-thread state among them) still
  // run, and must not race with what the owner tears down next.
  if (last.joinable()) last.join();
  watcher_.join();
}

void WorkerPool::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ > 0) work_.notify_one();
  // More tasks than idle threads: some wait in line, so watch the queue.
  if (queue_.size() > idle_) watch_.notify_one();
  if (long_waits_ > 0) ReplaceLongWaiters();
}

void WorkerPool::ReplaceLongWaiters() {
  std::size_t awake = running_.size() - long_waits_;
  std::size_t missing = options_.min_threads > awake ? options_.min_threads - awake : 0;
  std::size_t waiting = queue_.size() > idle_ ? queue_.size() - idle_ : 0;
  for (std::size_t n = std::min(missing, waiting); n > 0 && running_.size() < options_.max_threads; --n)
    Spawn();
}

void WorkerPool::OnLongWait(void* pool, bool begins) {
  auto& self = *static_cast<WorkerPool*>(pool);
  std::lock_guard lock(self.mutex_);
  if (!begins) {
    --self.long_waits_;
    return;
  }
  ++self.long_waits_;
  self.ReplaceLongWaiters();
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

std::size_t WorkerPool::Busy() const {
  std::lock_guard lock(mutex_);
  return running_.size() - idle_;
}

void WorkerPool::Spawn() {
  try {
    // Run takes mutex_ first, so the handle is in running_ before it can end.
    std::thread thread([this] { Run(); });
    running_.emplace(thread.get_id(), std::move(thread));
  } catch (const std::system_error& e) {
    // Out of threads: the task waits for a running one.
    log::Printf("http: cannot start a worker thread: {}", e.what());
  }
}

void WorkerPool::Run() {
  LongWait::OnThisThread(&WorkerPool::OnLongWait, this);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      ++started_;
      lock.unlock();
      auto began = std::chrono::steady_clock::now();
      task();
      task = nullptr;  // what it holds is released outside the lock
      auto took = std::chrono::steady_clock::now() - began;
      lock.lock();
      typical_task_ += (took - typical_task_) / 8;
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woken = work_.wait_for(lock, options_.idle_timeout, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken && running_.size() > options_.min_threads) break;
  }
  // A thread cannot join itself: it joins the one that ended before it and
  // leaves its own handle for the next, or for the destructor.
  std::thread previous = std::move(last_ended_);
  last_ended_ = std::move(running_.extract(std::this_thread::get_id()).mapped());
  if (running_.empty()) ended_.notify_all();
  lock.unlock();
  if (previous.joinable()) previous.join();
}

// While tasks wait, look every stall_timeout whether one has started. If
// none has, every thread is held by something slow (a locked table, a
// frozen database), and the waiting tasks may need none of it: give each
// its own thread. Under load that moves, the queue drains in order and the
// pool stays at its warm size.
void WorkerPool::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      watch_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      continue;
    }
    std::uint64_t seen = started_;
    // A queue of slow tasks that moves starts one only every so often: wait
    // as long as a typical task takes (within one to four stall times)
    // before reading a pause as a stuck pool.
    auto stall = std::clamp<std::chrono::nanoseconds>(typical_task_, options_.stall_timeout,
                                                      options_.stall_timeout * 4);
    watch_.wait_for(lock, stall, [&] { return stopping_; });
    if (stopping_ || queue_.empty() || started_ != seen) continue;
    std::size_t waiting = queue_.size() > idle_ ? queue_.size() - idle_ : 0;
    for (; waiting > 0 && running_.size() < options_.max_threads; --waiting) Spawn();
    work_.notify_all();
  }
}

}  // namespace lorvane::http
