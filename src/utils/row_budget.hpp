#pragma once
// The rows that large list pages hold in memory at once, server-wide. A page
// that asks for more than a few rows takes that many units (at most the whole
// budget) before it reads, and keeps them until its reply is rendered. When
// they are not free it waits, in order of arrival, until they are or until
// its request is cancelled. Small pages take nothing and never wait, so
// large pages queued here never hold up an ordinary list.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane {

class RowBudget {
 public:
  // capacity: the units all large pages hold together; small_rows: the
  // largest page that takes none.
  RowBudget(std::int64_t capacity, std::int64_t small_rows);
  RowBudget(const RowBudget&) = delete;
  RowBudget& operator=(const RowBudget&) = delete;

  // Units held until it dies; none for a small page.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();
    std::int64_t Units() const { return units_; }

   private:
    friend class RowBudget;
    Permit(RowBudget* budget, std::int64_t units) : budget_(budget), units_(units) {}
    void Release();
    RowBudget* budget_ = nullptr;
    std::int64_t units_ = 0;
  };

  // What a page of `rows` takes: nothing for a small page, otherwise its rows
  // up to the whole budget. A negative count takes nothing: the lists refuse
  // a negative bound before they read.
  std::int64_t UnitsFor(std::int64_t rows) const;

  // Waits until the units of a page of `rows` are free and takes them; fails
  // with the cancellation error when ctx is cancelled first.
  Result<Permit> Take(const Context& ctx, std::int64_t rows);

  std::int64_t Capacity() const { return capacity_; }
  std::int64_t InUse() const;
  std::size_t Waiting() const;

 private:
  struct Waiter {
    explicit Waiter(std::int64_t u) : units(u) {}
    const std::int64_t units;
    bool granted = false;
    bool cancelled = false;
    std::condition_variable wake;
  };
  void Give(std::int64_t units);
  // Hands units to the waiters at the front while they fit; with mu_ held.
  void GrantInOrder();

  const std::int64_t capacity_;
  const std::int64_t small_rows_;
  mutable std::mutex mu_;
  std::int64_t in_use_ = 0;
  std::deque<Waiter*> queue_;  // oldest first; each lives on its caller's stack
};

}  // namespace lorvane
