#pragma once
// Lets at most a fixed number of callers into a section at once; the others
// wait for a free slot.

#include <condition_variable>
#include <mutex>

namespace lorvane {

class ConcurrencyLimit {
 public:
  explicit ConcurrencyLimit(unsigned slots) : slots_(slots == 0 ? 1 : slots) {}
  ConcurrencyLimit(const ConcurrencyLimit&) = delete;
  ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;

  // Holds one slot until it dies.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : limit_(other.limit_) { other.limit_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (limit_) limit_->Leave();
    }

   private:
    friend class ConcurrencyLimit;
    explicit Slot(ConcurrencyLimit* limit) : limit_(limit) {}
    ConcurrencyLimit* limit_;
  };

  // Waits for a free slot.
  [[nodiscard]] Slot Enter() {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.wait(lock, [this] { return inside_ < slots_; });
    --waiting_;
    ++inside_;
    return Slot(this);
  }

  unsigned Slots() const { return slots_; }
  unsigned Waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
  }

 private:
  void Leave() {
    {
      std::lock_guard lock(mu_);
      --inside_;
    }
    cv_.notify_one();
  }

  const unsigned slots_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  unsigned inside_ = 0;
  unsigned waiting_ = 0;
};

}  // namespace lorvane
