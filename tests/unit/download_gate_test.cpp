// The bounds of image downloads: how many run at once in the whole server and
// per account, and that a refusal never waits.

#include "media/download_gate.hpp"

#include <gtest/gtest.h>

#include <list>
#include <optional>

namespace lorvane::media {
namespace {

TEST(DownloadGate, AdmitsWithinBothBoundsAndNeverWaits) {
  DownloadGate gate({.total = 3, .per_account = 2}, Context(), DownloadAddresses(false));
  std::list<DownloadGate::Slot> held;
  // Each step: the account that asks, whether it gets a slot.
  const std::pair<std::int64_t, bool> steps[] = {
      {1, true},   // 1 of 3; account 1 has 1 of 2
      {1, true},   // 2 of 3; account 1 has 2 of 2
      {1, false},  // account 1 is at its bound
      {2, true},   // 3 of 3
      {3, false},  // the server is at its bound; account 3 has none
      {2, false},
  };
  for (const auto& [account, admitted] : steps) {
    auto slot = gate.TryEnter(account);
    EXPECT_EQ(slot.has_value(), admitted) << "account " << account << " after " << held.size() << " slots";
    if (slot) held.push_back(std::move(*slot));
  }
  EXPECT_EQ(gate.Running(), 3u);

  // A slot that ends makes room, server-wide and for its account.
  held.pop_front();  // one of account 1's
  EXPECT_EQ(gate.Running(), 2u);
  auto again = gate.TryEnter(1);
  EXPECT_TRUE(again);
  EXPECT_FALSE(gate.TryEnter(3));
  held.clear();
  again.reset();
  EXPECT_EQ(gate.Running(), 0u);
  // Nothing is left over: every account has its whole bound again.
  auto a = gate.TryEnter(1), b = gate.TryEnter(1), c = gate.TryEnter(3);
  EXPECT_TRUE(a && b && c);
}

TEST(DownloadGate, MovedSlotsLeaveOnce) {
  DownloadGate gate({.total = 1, .per_account = 1}, Context(), DownloadAddresses(false));
  {
    auto slot = gate.TryEnter(7);
    ASSERT_TRUE(slot);
    std::optional<DownloadGate::Slot> moved(std::move(*slot));
    slot.reset();  // the moved-from slot gives nothing back
    EXPECT_EQ(gate.Running(), 1u);
    EXPECT_FALSE(gate.TryEnter(8));
  }
  EXPECT_EQ(gate.Running(), 0u);
  EXPECT_TRUE(gate.TryEnter(8));
}

TEST(RequestDownloads, RefusesWithoutConnectingWhenItCannotRun) {
  // Each refusal comes before any connection (a connection would fail with
  // another message: loopback is not a public address).
  const std::string url = "http://127.0.0.1:9/a.png";
  Context stopping;
  DownloadGate gate({.total = 1, .per_account = 1, .per_request = std::chrono::hours(1)}, stopping,
                    DownloadAddresses(false));

  auto held = gate.TryEnter(1);
  ASSERT_TRUE(held);
  RequestDownloads over_bound(gate, Context(), 2);
  auto refused = over_bound.Download(url);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to download image: too many downloads at once");
  held.reset();

  Context gone;
  gone.Cancel();
  RequestDownloads cancelled(gate, gone, 1);
  auto stopped = cancelled.Download(url);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "failed to download image: request cancelled");
  EXPECT_EQ(gate.Running(), 0u) << "a refused download gives its slot back";

  stopping.Cancel();
  RequestDownloads late(gate, Context(), 1);
  auto shut = late.Download(url);
  ASSERT_FALSE(shut);
  EXPECT_EQ(shut.error().message, "failed to download image: the server is stopping");

  DownloadGate no_time({.per_request = std::chrono::milliseconds(0)}, Context(), DownloadAddresses(false));
  RequestDownloads slow(no_time, Context(), 1);
  auto up = slow.Download(url);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message, "failed to download image: the request's time for downloads is up");
}

}  // namespace
}  // namespace lorvane::media
