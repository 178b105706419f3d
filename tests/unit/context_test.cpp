/*
 * Tests Context cancellation. Copies share one state, and OnCancel returns a Registration that
 * removes its callback when destroyed. Cancel runs each remaining callback once, however often it
 * is called, and a callback added after cancellation runs at once. An error wrapping
 * CancelledError keeps its cancellation code.
 */
#include "utils/context.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lorvane {
namespace {

TEST(Context, CancelRunsTheRegisteredCallbacksOnce) {
  Context ctx;
  Context copy = ctx;  // shares the state
  int first = 0, second = 0, dropped = 0;
  auto a = ctx.OnCancel([&] { ++first; });
  auto b = copy.OnCancel([&] { ++second; });
  {
    // This registration dies at the closing brace, so its callback is removed before any Cancel.
    auto gone = ctx.OnCancel([&] { ++dropped; });
  }
  EXPECT_FALSE(copy.Cancelled());
  copy.Cancel();
  ctx.Cancel();
  EXPECT_TRUE(ctx.Cancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(dropped, 0);
}

TEST(Context, ACallbackRegisteredAfterTheCancelRunsAtOnce) {
  Context ctx;
  ctx.Cancel();
  int runs = 0;
  auto late = ctx.OnCancel([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  ctx.Cancel();
  EXPECT_EQ(runs, 1);
}

TEST(Context, ARegistrationMovesAndEndsOnce) {
  Context ctx;
  int runs = 0;
  std::optional<Context::Registration> kept;
  {
    auto r = ctx.OnCancel([&] { ++runs; });
    kept.emplace(std::move(r));
  }  // the moved-from registration ends without removing the callback
  ctx.Cancel();
  EXPECT_EQ(runs, 1);
  kept.reset();
}

TEST(Context, CancelledWorkHasItsOwnCode) {
  Error e = wrap("failed to query tools", CancelledError());
  EXPECT_EQ(e.message, "failed to query tools: request cancelled");
  EXPECT_TRUE(IsCancelled(e));
  // The same text without the code is not a cancellation: IsCancelled goes by the code, not the
  // message.
  EXPECT_FALSE(IsCancelled(Error{"request cancelled"}));
}

}  // namespace
}  // namespace lorvane
