#pragma once
// The search index: per item, every run of three characters of its searched
// texts (db/schema.sql keeps the tables). A search whose keyword has such runs
// reads the items that have all of them, and the search's own LIKE condition
// decides on those alone; any other search reads the catalogue as it always
// has.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// One kind's index table and its item column, and the item table and key.
struct GramIndex {
  std::string_view table;
  std::string_view item;
  std::string_view items;
  std::string_view key;
};

inline constexpr GramIndex kToolGrams{"tool_search_grams", "tool_id", "tools", "resource_id"};
inline constexpr GramIndex kCourseGrams{"course_search_grams", "course_id", "courses", "course_id"};
inline constexpr GramIndex kProjectGrams{"project_search_grams", "project_id", "projects", "project_id"};

// The most candidates the index hands on; with more, the keyword is common
// and the ordered scan, which stops at the end of the page, is the cheaper
// read.
inline constexpr std::int64_t kMaxCandidates = 2000;

// The runs every text that LIKE '%keyword%' matches must contain: those of
// the keyword's literal parts (split at "%", "_" and the escape "\"), at most
// a few, spread over the keyword. Empty when the keyword cannot narrow: no
// part of three characters, or text that is not UTF-8.
std::vector<std::string> RequiredGrams(std::string_view keyword);

// "SELECT DISTINCT g1.<item> AS id FROM ...": the items that have every one
// of n runs, bound in order as n parameters, read in that order (the first
// run's rows drive the join).
std::string CandidatesSql(const GramIndex& index, std::size_t n);

// What the choice between the index and the ordered scan learnt lately: the
// kind's item count, and each run's rows counted up to a bound. Both steer
// only that choice, never what a search returns, so a few seconds' age is
// harmless, and a keyword searched often costs its search alone rather than
// two more statements each time (a common keyword's scan is cheap enough
// for them to show). One per repository, shared by its requests.
class GramCounts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMaxAge = std::chrono::seconds(10);
  // Past this many runs the record starts again, so odd keywords cannot
  // grow it without end.
  static constexpr std::size_t kMaxRuns = 4096;

  std::optional<std::int64_t> Items(Clock::time_point now) const;
  void SetItems(std::int64_t items, Clock::time_point now);
  // The run's rows when they were counted to an end below `cap`, or, when
  // they reached `cap`, as long as that still says more than `bound`;
  // nothing when unknown or too old.
  std::optional<std::int64_t> Rows(const std::string& run, std::int64_t bound, Clock::time_point now) const;
  void SetRows(const std::string& run, std::int64_t rows, std::int64_t cap, Clock::time_point now);

  // The same for the items that have every run of a set (named by its runs
  // joined by "\\", which no run holds), with the runs' positions in the
  // order the join reads them, the rarest first.
  struct Joint {
    std::int64_t rows = 0;
    std::vector<std::size_t> order;
  };
  std::optional<Joint> Together(const std::string& set, std::int64_t bound, Clock::time_point now) const;
  void SetTogether(const std::string& set, std::int64_t rows, std::int64_t cap,
                   std::vector<std::size_t> order, Clock::time_point now);

 private:
  struct Counted {
    std::int64_t rows = 0;
    std::int64_t cap = 0;
    std::vector<std::size_t> order;
    Clock::time_point at;
  };
  // Under mutex_.
  const Counted* Find(const std::string& key, std::int64_t bound, Clock::time_point now) const;
  void Set(const std::string& key, Counted counted);
  mutable std::mutex mutex_;
  std::optional<std::int64_t> items_;
  Clock::time_point itemsAt_;
  std::unordered_map<std::string, Counted> runs_;
};

// The runs to narrow by, rarest first, when reading the candidates (the
// items that have every run) costs less than the ordered scan; empty when
// the scan is the cheaper read.
//
// The ordered scan reads rows until it has the page's matches (offset +
// limit of them): about (offset + limit) * items / matches rows when the
// matches are spread evenly, or every row when they are fewer. A candidate
// costs about two scanned rows (the index lookups, then the row read through
// its key), so the index pays while 2 * candidates^2 <= (offset + limit) *
// items, up to kMaxCandidates. The candidates are at most the rows of the
// rarest run; each run's rows are counted only one past that bound (one
// range of the key each), so a common keyword costs little more than its
// scan. Where every run is past the bound but the rarest, by the server's
// estimate, not far past it, the items with every run are counted, again
// only one past the bound: a whole item name is made of common runs that few
// items have together. A negative bound reads nothing here: the plain
// statement refuses it as it always has.
Result<std::vector<std::string>> PayingGrams(db::Database& db, const Context& ctx, const GramIndex& index,
                                             GramCounts& counts, std::vector<std::string> grams,
                                             std::int64_t offset, std::int64_t limit);

}  // namespace lorvane::repository
