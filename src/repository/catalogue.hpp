#pragma once
// Reads shared by the catalogue repositories: the lists of a whole page in one
// statement per kind of list, grouped by item in memory, and the creation-time
// cursor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "model/catalogue.hpp"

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

// An item's list; empty when it has none.
std::vector<std::string> ListOf(const TextLists& lists, std::int64_t id);

// The texts of a single-column statement; NULL values are skipped.
Result<std::vector<std::string>> TextList(db::Conn& conn, std::string_view sql, const db::Params& params);

// A follow-up read of a page or a detail that failed leaves its list out (the
// item shows null) -- unless the request was cancelled: then the reply would
// claim lists it never read, so the whole read fails.
template <class T>
Result<T> UnlessCancelled(const Context& ctx, Result<T> read, T fallback) {
  if (read) return read;
  if (ctx.Cancelled()) return read.error();
  return fallback;
}

// The same for a read whose value goes into its place in a row.
template <class T>
Result<void> ReadInto(const Context& ctx, Result<T> read, T& into, T fallback = T{}) {
  auto value = UnlessCancelled(ctx, std::move(read), std::move(fallback));
  if (!value) return value.error();
  into = std::move(*value);
  return {};
}

// The ids of a page's rows, in order.
template <class Row>
std::vector<std::int64_t> IDsOf(const std::vector<Row>& rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// A list or search page, all on one connection: runs the statement, reads
// each row with scan (Result<bool>(const db::Row&, Row&): false leaves the
// row out, an error ends the read as it is), then attach
// (Result<void>(const Context&, db::Conn&, std::vector<Row>&)) reads the
// lists of a non-empty page. failure wraps the connection's, the
// statement's and attach's errors.
template <class Row, class Scan, class Attach>
Result<std::vector<Row>> ReadPage(db::Database& db, const Context& ctx, const std::string& sql,
                                  const db::Params& params, std::string_view failure, Scan&& scan,
                                  Attach&& attach) {
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap(failure, conn.error());
  auto rows = conn->Query(sql, params);
  if (!rows) return wrap(failure, rows.error());
  std::vector<Row> page;
  page.reserve(rows->size());
  for (const auto& row : *rows) {
    Row r;
    auto kept = scan(row, r);
    if (!kept) return kept.error();
    if (*kept) page.push_back(std::move(r));
  }
  // Read, the statement's rows are no longer needed: a large page then never
  // holds them beside its lists.
  *rows = db::Rows{};
  if (page.empty()) return page;
  if (auto attached = attach(ctx, *conn, page); !attached) return wrap(failure, attached.error());
  return page;
}

// The same for a page read by row offset: the page's bounds are checked
// (CheckPaging) and appended as " LIMIT ? OFFSET ?".
template <class Row, class Scan, class Attach>
Result<std::vector<Row>> ReadPage(db::Database& db, const Context& ctx, std::string sql, db::Params params,
                                  model::Page page, std::string_view failure, Scan&& scan, Attach&& attach) {
  if (auto ok = CheckPaging(page.offset, page.limit); !ok) return wrap(failure, ok.error());
  sql += " LIMIT ? OFFSET ?";
  params.emplace_back(page.limit);
  params.emplace_back(page.offset);
  return ReadPage<Row>(db, ctx, sql, params, failure, scan, attach);
}

// An item's detail, on one connection: the row of sql for the id (bound as
// text), filled in by fill (Result<void>(const Context&, db::Conn&, const
// db::Row&, std::string_view id, Detail&)); nothing when there is no row.
// failure wraps every other failure.
template <class Detail, class Fill>
Result<std::optional<Detail>> ReadDetail(db::Database& db, const Context& ctx, std::string_view sql,
                                         std::string_view id, std::string_view failure, Fill&& fill) {
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap(failure, conn.error());
  auto row = conn->QueryRow(sql, {id});
  if (!row) return wrap(failure, row.error());
  if (!*row) return std::optional<Detail>();
  Detail detail;
  if (auto filled = fill(ctx, *conn, **row, id, detail); !filled) return wrap(failure, filled.error());
  return std::optional<Detail>(std::move(detail));
}

// Whether the user has liked the item (or bookmarked it, when collected):
// whether it has a row in likes (collections). The read's error as it is.
Result<bool> UserMarked(db::Database& db, const Context& ctx, const kind::Kind& kind, bool collected,
                        std::int64_t user_id, std::string_view item_id);

// The single integer a COUNT(*) statement gives.
Result<std::int64_t> CountOn(db::Conn& conn, std::string_view sql, const db::Params& params);

// "%" + keyword + "%": the keyword is a LIKE pattern as typed, so "%" and
// "_" in it are wildcards.
std::string LikePattern(std::string_view keyword);

// Appends " AND <column> < ?" for a cursor of the form YYYY-MM-DD HH:MM:SS,
// read as local wall-clock time; any other cursor is ignored.
void AppendCursor(std::string& sql, db::Params& params, std::string_view cursor, std::string_view column);

}  // namespace lorvane::repository
