#pragma once
// Reads shared by the catalogue repositories: the lists of a whole page in one
// statement per kind of list, grouped by item in memory, and the creation-time
// cursor.

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.hpp"

namespace lorvane::repository {

using TextLists = std::unordered_map<std::int64_t, std::vector<std::string>>;
using Counts = std::unordered_map<std::int64_t, std::int64_t>;

// A page's offset and size before they reach LIMIT ? OFFSET ?: MariaDB reads
// a negative prepared bound as a huge unsigned one, so LIMIT -1 would return
// the whole table and a negative offset an empty page. Both are refused
// instead, as a database that checks its bounds would.
Result<void> CheckPaging(std::int64_t offset, std::int64_t limit);

// Runs sql, whose "{}" becomes an IN list of placeholders, over the ids and
// returns the rows of every run in order. The ids go in chunks of a few fixed
// sizes (the last one padded with a repeated id), so no page size reaches the
// database's placeholder limit and each statement text is one of a handful
// that stay prepared on the connection. Each id is in exactly one chunk, so
// an item's rows keep the statement's order.
Result<db::Rows> QueryByIDs(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids);

// Runs sql (as QueryByIDs), which selects (item id, text), and groups the
// texts by item in the statement's order. NULL texts are skipped.
Result<TextLists> TextListsByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids);
// The same, keeping only each item's first row, and nothing for an item whose
// first text is NULL.
Result<TextLists> FirstTextByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids);

// Runs sql (as QueryByIDs), which selects (item id, count) grouped by item,
// and gives each item's count; items without a row are absent (count 0).
Result<Counts> CountsByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids);
// An item's count, 0 when it has none.
std::int64_t CountOf(const Counts& counts, std::int64_t id);

// An item's list: null when it has none, as a list read from rows would be.
boost::json::value ListOrNull(const TextLists& lists, std::int64_t id);
// An item's list: [] when it has none.
boost::json::value ListOrEmpty(const TextLists& lists, std::int64_t id);

// The texts of a single-column statement: null when there are none; NULL
// values are skipped.
Result<boost::json::value> TextList(db::Conn& conn, std::string_view sql, const db::Params& params);

// A follow-up read of a page or a detail that failed leaves its list out (the
// item shows null) -- unless the request was cancelled: then the reply would
// claim lists it never read, so the whole read fails.
template <class T>
Result<T> UnlessCancelled(const Context& ctx, Result<T> read, T fallback) {
  if (read) return read;
  if (ctx.Cancelled()) return read.error();
  return fallback;
}

// The single integer a COUNT(*) statement gives.
Result<std::int64_t> CountOn(db::Conn& conn, std::string_view sql, const db::Params& params);

// "%" + keyword + "%": the keyword is a LIKE pattern as typed, so "%" and
// "_" in it are wildcards.
std::string LikePattern(std::string_view keyword);

// Appends " AND <column> < ?" for a cursor of the form YYYY-MM-DD HH:MM:SS,
// read as local wall-clock time; any other cursor is ignored.
void AppendCursor(std::string& sql, db::Params& params, std::string_view cursor, std::string_view column);

}  // namespace lorvane::repository
