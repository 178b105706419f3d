#pragma once
// The personal collection list: a user's bookmarks of one kind with a
// summary of each item, read in one statement per kind of data for the whole
// list, and the removal of one bookmark with its counter.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "model/user.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Newest bookmark first. A bookmark whose item is gone is still listed, with
// empty texts and zero counters. Writes "[DEBUG]" lines to standard output.
Result<std::vector<model::BookmarkedItem>> CollectionsOf(db::Database& db, const Context& ctx,
                                                         std::int64_t user_id, const kind::Kind& kind);

// Removes the bookmark of the kind word as sent; when one was removed and
// the word names a kind exactly, lowers that item's bookmark counter (never
// below 0) in the same transaction.
Result<void> RemoveCollection(db::Database& db, const Context& ctx, std::int64_t user_id,
                              std::string_view kind_word, std::int64_t item_id);

// A time as the "[DEBUG]" lines show it: date, time, zone offset and zone
// name of the local zone, e.g. "2026-03-01 10:00:00 +0100 CET".
std::string DebugTime(const DateTime& t);

}  // namespace lorvane::repository
