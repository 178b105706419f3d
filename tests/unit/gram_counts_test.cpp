#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "repository/search_grams.hpp"

namespace lorvane::repository {
namespace {

using Clock = GramCounts::Clock;

// A run's recorded rows answer only while they still decide the same way:
// an exact count below its cap always, a count that reached its cap only for
// bounds below that cap, and neither once it is too old.
TEST(GramCounts, AnswersOnlyWhatTheRecordedCountStillDecides) {
  const Clock::time_point t0{};
  GramCounts counts;
  counts.SetRows("abc", 12, 101, t0);   // counted to the end: 12 rows
  counts.SetRows("cod", 101, 101, t0);  // stopped at the cap: more than 100
  struct Case {
    const char* run;
    std::int64_t bound;
    Clock::duration age;
    std::optional<std::int64_t> rows;
  };
  const Case cases[] = {
      {"abc", 100, {}, 12},
      {"abc", 5000, {}, 12},
      {"cod", 100, {}, 101},
      {"cod", 50, {}, 101},
      {"cod", 101, {}, std::nullopt},  // the cap says nothing about a bound this high
      {"cod", 700, {}, std::nullopt},
      {"xyz", 100, {}, std::nullopt},
      {"abc", 100, GramCounts::kMaxAge, 12},
      {"abc", 100, GramCounts::kMaxAge + std::chrono::milliseconds(1), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counts.Rows(c.run, c.bound, t0 + c.age), c.rows) << c.run << " bound " << c.bound;
  }
}

// A set of runs answers as a run does, with the order its join reads them.
TEST(GramCounts, SetsAnswerWithTheRunThatLeads) {
  const Clock::time_point t0{};
  GramCounts counts;
  counts.SetTogether("Dee\\ode\\000", 1, 101, {2, 0, 1}, t0);
  counts.SetTogether("cod\\ode", 101, 101, {0, 1}, t0);
  auto rare = counts.Together("Dee\\ode\\000", 100, t0);
  ASSERT_TRUE(rare);
  EXPECT_EQ(rare->rows, 1);
  EXPECT_EQ(rare->order, (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(counts.Together("cod\\ode", 100, t0)->rows, 101);
  EXPECT_EQ(counts.Together("cod\\ode", 700, t0), std::nullopt);
  EXPECT_EQ(counts.Together("Dee\\ode\\000", 100, t0 + GramCounts::kMaxAge + std::chrono::seconds(1)),
            std::nullopt);
}

TEST(GramCounts, ItemsAgeOutAndRunsStartAgainWhenFull) {
  const Clock::time_point t0{};
  GramCounts counts;
  EXPECT_EQ(counts.Items(t0), std::nullopt);
  counts.SetItems(100000, t0);
  EXPECT_EQ(counts.Items(t0 + GramCounts::kMaxAge), 100000);
  EXPECT_EQ(counts.Items(t0 + GramCounts::kMaxAge + std::chrono::seconds(1)), std::nullopt);

  for (std::size_t i = 0; i < GramCounts::kMaxRuns; ++i) counts.SetRows(std::to_string(i), 1, 10, t0);
  EXPECT_EQ(counts.Rows("0", 5, t0), 1);
  counts.SetRows("new", 1, 10, t0);  // one past the limit: the record starts again
  EXPECT_EQ(counts.Rows("0", 5, t0), std::nullopt);
  EXPECT_EQ(counts.Rows("new", 5, t0), 1);
}

}  // namespace
}  // namespace lorvane::repository
