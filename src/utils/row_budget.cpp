#include "utils/row_budget.hpp"

#include <algorithm>
#include <utility>

namespace lorvane {

RowBudget::RowBudget(std::int64_t capacity, std::int64_t small_rows)
    : capacity_(std::max<std::int64_t>(1, capacity)), small_rows_(std::max<std::int64_t>(0, small_rows)) {}

RowBudget::Permit::Permit(Permit&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), units_(std::exchange(other.units_, 0)) {}

RowBudget::Permit& RowBudget::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    units_ = std::exchange(other.units_, 0);
  }
  return *this;
}

RowBudget::Permit::~Permit() { Release(); }

void RowBudget::Permit::Release() {
  if (budget_ && units_ > 0) budget_->Give(units_);
  budget_ = nullptr;
  units_ = 0;
}

std::int64_t RowBudget::UnitsFor(std::int64_t rows) const {
  if (rows <= small_rows_) return 0;  // also a negative count
  return std::min(rows, capacity_);
}

Result<RowBudget::Permit> RowBudget::Take(const Context& ctx, std::int64_t rows) {
  const std::int64_t units = UnitsFor(rows);
  if (units == 0) return Permit();
  if (ctx.Cancelled()) return CancelledError();

  Waiter me(units);
  {
    std::lock_guard lock(mu_);
    // Nobody ahead and room enough: no wait. With others waiting, a page
    // queues behind them even when it would fit, so a large page is never
    // passed over for good by a stream of smaller ones.
    if (queue_.empty() && in_use_ + units <= capacity_) {
      in_use_ += units;
      return Permit(this, units);
    }
    queue_.push_back(&me);
  }
  // Runs on the cancelling thread under the context's lock. Nothing here
  // waits for that lock while holding mu_: the registration ends only after
  // `lock` below has let go of mu_.
  auto registration = ctx.OnCancel([this, &me] {
    std::lock_guard lock(mu_);
    me.cancelled = true;
    me.wake.notify_one();
  });
  std::unique_lock lock(mu_);
  me.wake.wait(lock, [&] { return me.granted || me.cancelled; });
  if (!me.cancelled) return Permit(this, units);
  // Cancelled: give back what was granted, or leave the queue; either may let
  // the pages behind this one in.
  if (me.granted) {
    in_use_ -= units;
  } else {
    queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
  }
  GrantInOrder();
  return CancelledError();
}

std::int64_t RowBudget::InUse() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

std::size_t RowBudget::Waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void RowBudget::Give(std::int64_t units) {
  std::lock_guard lock(mu_);
  in_use_ -= units;
  GrantInOrder();
}

void RowBudget::GrantInOrder() {
  while (!queue_.empty() && in_use_ + queue_.front()->units <= capacity_) {
    Waiter* next = queue_.front();
    queue_.pop_front();
    in_use_ += next->units;
    next->granted = true;
    // Under mu_: the waiter cannot wake and leave (ending its Waiter) before
    // this notify is over.
    next->wake.notify_one();
  }
}

}  // namespace lorvane
