#pragma once
// The search index: per item, every run of three characters of its searched
// texts (db/schema.sql keeps the tables). A search whose keyword has such runs
// reads the items that have all of them, and today's LIKE condition decides
// on those alone; any other search reads the catalogue as it always has.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// One kind's index table and its item column.
struct GramIndex {
  std::string_view table;
  std::string_view item;
};

inline constexpr GramIndex kToolGrams{"tool_search_grams", "tool_id"};
inline constexpr GramIndex kCourseGrams{"course_search_grams", "course_id"};
inline constexpr GramIndex kProjectGrams{"project_search_grams", "project_id"};

// Past this many candidates the ordered scan, which stops at the end of the
// page, reads fewer rows than the candidates would (bench/README.md, "Search
// index").
inline constexpr std::int64_t kMaxCandidates = 1000;

// The runs every text that LIKE '%keyword%' matches must contain: those of
// the keyword's literal parts (split at "%", "_" and the escape "\"), at most
// a few, spread over the keyword. Empty when the keyword cannot narrow: no
// part of three characters, or text that is not UTF-8.
std::vector<std::string> RequiredGrams(std::string_view keyword);

// "SELECT DISTINCT g1.<item> AS id FROM ..." : the items that have every one
// of n runs, bound in order as n parameters.
std::string CandidatesSql(const GramIndex& index, std::size_t n);

// Whether the items that have every run number at most kMaxCandidates.
Result<bool> FewCandidates(db::Database& db, const Context& ctx, const GramIndex& index,
                           const std::vector<std::string>& grams);

}  // namespace lorvane::repository
