#include "utils/row_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace lorvane {
namespace {

// Takes a page's rows on a thread of its own, so a test can watch it wait.
class Taker {
 public:
  Taker(RowBudget& budget, std::int64_t rows, Context ctx = Context())
      : ctx_(ctx), thread_([this, &budget, rows] {
          auto taken = budget.Take(ctx_, rows);
          std::lock_guard lock(mu_);
          result_.emplace(std::move(taken));
          done_.notify_all();
        }) {}
  ~Taker() { thread_.join(); }

  // Waits for the outcome of Take.
  Result<RowBudget::Permit>& Outcome() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return result_.has_value(); });
    return *result_;
  }
  void Cancel() const { ctx_.Cancel(); }

 private:
  Context ctx_;
  std::mutex mu_;
  std::condition_variable done_;
  std::optional<Result<RowBudget::Permit>> result_;
  std::thread thread_;
};

// Spins until the budget has `n` pages in its queue: the ordering point of the
// tests, not a measure of time.
void AwaitWaiting(const RowBudget& budget, std::size_t n) {
  while (budget.Waiting() != n) std::this_thread::yield();
}

// Cancels ctx unless disarmed within ten seconds, so that a Take that
// wrongly waits fails its test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(Context ctx)
      : thread_([this, ctx] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return disarmed_; })) ctx.Cancel();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      disarmed_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  std::thread thread_;
};

TEST(RowBudget, UnitsAreThePageRowsUpToTheWholeBudget) {
  RowBudget budget(1000, 100);
  struct Case {
    std::int64_t rows, units;
  } cases[] = {
      {0, 0},       {1, 0},
      {100, 0},     {101, 101},
      {999, 999},   {1000, 1000},
      {1001, 1000}, {std::numeric_limits<std::int64_t>::max(), 1000},
      {-1, 0},      {std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(budget.UnitsFor(c.rows), c.units);
    auto permit = budget.Take(Context(), c.rows);
    ASSERT_TRUE(permit);
    EXPECT_EQ(permit->Units(), c.units);
    EXPECT_EQ(budget.InUse(), c.units);
  }
  EXPECT_EQ(budget.InUse(), 0);
}

TEST(RowBudget, SmallPagesNeverWait) {
  RowBudget budget(1000, 100);
  auto whole = budget.Take(Context(), 1000);
  ASSERT_TRUE(whole);
  Taker queued(budget, 500);  // a large page waiting in front
  AwaitWaiting(budget, 1);

  Context ctx;
  Watchdog watchdog(ctx);
  for (std::int64_t rows : {0, 1, 20, 100}) {
    auto small = budget.Take(ctx, rows);
    ASSERT_TRUE(small) << rows << ": " << small.error().message;
    EXPECT_EQ(small->Units(), 0);
  }
  EXPECT_EQ(budget.Waiting(), 1u);
  *whole = RowBudget::Permit();
  EXPECT_TRUE(queued.Outcome());
}

TEST(RowBudget, PagesWaitForTheirUnitsInOrderOfArrival) {
  RowBudget budget(10, 0);
  auto a = budget.Take(Context(), 6);
  auto b = budget.Take(Context(), 4);  // fits beside a: no wait
  ASSERT_TRUE(a && b);
  EXPECT_EQ(budget.InUse(), 10);

  Taker c(budget, 3);
  AwaitWaiting(budget, 1);
  *b = RowBudget::Permit();  // 6 in use: c fits
  ASSERT_TRUE(c.Outcome());
  EXPECT_EQ(budget.InUse(), 9);

  Taker d(budget, 2);  // 11 would not fit
  AwaitWaiting(budget, 1);
  Taker e(budget, 1);  // would fit, but d came first
  AwaitWaiting(budget, 2);
  EXPECT_EQ(budget.InUse(), 9);

  *c.Outcome() = RowBudget::Permit();  // 6 in use: d, then e
  ASSERT_TRUE(d.Outcome());
  ASSERT_TRUE(e.Outcome());
  EXPECT_EQ(budget.InUse(), 9);
  EXPECT_EQ(budget.Waiting(), 0u);
}

TEST(RowBudget, APageLargerThanTheBudgetWaitsForAllOfIt) {
  RowBudget budget(10, 0);
  auto some = budget.Take(Context(), 1);
  ASSERT_TRUE(some);
  Taker huge(budget, 1'000'000);
  AwaitWaiting(budget, 1);
  *some = RowBudget::Permit();
  ASSERT_TRUE(huge.Outcome());
  EXPECT_EQ(huge.Outcome()->Units(), 10);
  EXPECT_EQ(budget.InUse(), 10);
}

TEST(RowBudget, CancelWakesAWaiterAndLetsThoseBehindItIn) {
  RowBudget budget(10, 0);
  auto half = budget.Take(Context(), 5);
  ASSERT_TRUE(half);
  Taker front(budget, 10);  // waits for the whole budget
  AwaitWaiting(budget, 1);
  Taker behind(budget, 5);  // fits, but queues behind front
  AwaitWaiting(budget, 2);

  front.Cancel();
  auto& cancelled = front.Outcome();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(IsCancelled(cancelled.error()));
  ASSERT_TRUE(behind.Outcome());
  EXPECT_EQ(budget.InUse(), 10);
  EXPECT_EQ(budget.Waiting(), 0u);
}

TEST(RowBudget, ACancelledRequestTakesNothing) {
  RowBudget budget(10, 2);
  Context ctx;
  ctx.Cancel();
  auto large = budget.Take(ctx, 5);
  ASSERT_FALSE(large);
  EXPECT_TRUE(IsCancelled(large.error()));
  EXPECT_EQ(budget.InUse(), 0);
  EXPECT_TRUE(budget.Take(ctx, 2));  // small pages are not gated at all
}

TEST(RowBudget, NeverHandsOutMoreThanItHas) {
  RowBudget budget(100, 10);
  std::atomic<std::int64_t> held{0};
  std::atomic<std::int64_t> most{0};
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::uniform_int_distribution<std::int64_t> rows(0, 150);
      for (int round = 0; round < 200; ++round) {
        Context ctx;
        bool cancel = round % 7 == 3;
        if (cancel) ctx.Cancel();
        auto permit = budget.Take(ctx, rows(rng));
        if (!permit) continue;
        std::int64_t now = held += permit->Units();
        if (now > 100) over = true;
        std::int64_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        held -= permit->Units();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(over.load());
  EXPECT_GT(most.load(), 0);
  EXPECT_EQ(budget.InUse(), 0);
  EXPECT_EQ(budget.Waiting(), 0u);
}

}  // namespace
}  // namespace lorvane
