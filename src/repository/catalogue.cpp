/*
 * Holds the reads shared by the catalogue repositories. QueryByIDs runs a statement over item ids
 * in padded chunks. TextListsByID, FirstTextByID and CountsByID go through it and group the (id,
 * text) or (id, count) rows into per-item maps. CountOf and ListOf then read a missing item as 0
 * or an empty list. Single counts, the like or bookmark check, LIKE patterns and the creation-time
 * cursor complete the set.
 */
#include "repository/catalogue.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace lorvane::repository {

namespace {

// Few sizes, so that few statement texts exist; the largest keeps a chunk
// far below the 65,535 placeholders a statement may have.
constexpr std::size_t kChunkSizes[] = {1, 8, 64, 512, 4096};

// The smallest chunk size that takes all remaining ids, or the largest.
std::size_t ChunkSize(std::size_t remaining) {
  // Example: 70 remaining ids give 512, so one statement of 512 placeholders; 5000 give 4096, and
  // the 904 left then give 4096 again.
  for (auto size : kChunkSizes) {
    if (size >= remaining) return size;
  }
  return kChunkSizes[std::size(kChunkSizes) - 1];
}

std::string WithPlaceholders(std::string_view sql, std::size_t n) {
  std::string out(sql);
  // Only the first "{}" is replaced; a statement without one runs unchanged with all the padded
  // parameters.
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, db::Placeholders(n));
  return out;
}

Result<TextLists> GroupTexts(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids,
                             bool first_only) {
  auto rows = QueryByIDs(conn, sql, ids);
  if (!rows) return rows.error();
  TextLists lists;
  std::unordered_map<std::int64_t, bool> seen;
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> text;
    // An unreadable row is skipped before it is marked seen, so with first_only the next readable
    // row of that id counts as its first.
    if (!row.Scan(id, text)) continue;
    if (first_only) {
      if (seen[id]) continue;
      seen[id] = true;
    }
    // Checked after marking, so a NULL first text leaves the item with no entry instead of falling
    // through to a later row.
    if (!text) continue;
    lists[id].push_back(std::move(*text));
  }
  return lists;
}

}  // namespace

Result<void> CheckPaging(std::int64_t offset, std::int64_t limit) {
  // Zero passes both checks, so a limit of 0 reads an empty page.
  if (offset < 0) return Error{"offset must not be negative"};
  if (limit < 0) return Error{"limit must not be negative"};
  return {};
}

Result<db::Rows> QueryByIDs(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids) {
  db::Rows all;
  std::size_t done = 0;
  while (done < ids.size()) {
    std::size_t remaining = ids.size() - done;
    std::size_t size = ChunkSize(remaining);
    // taken is below size only in the last chunk; with 5000 ids the second run takes 904 ids and
    // pads 3192 slots.
    std::size_t taken = std::min(size, remaining);
    db::Params params(ids.begin() + static_cast<std::ptrdiff_t>(done),
                      ids.begin() + static_cast<std::ptrdiff_t>(done + taken));
    // ids are non-empty inside the loop, so back() exists; padding keeps the text at exactly size
    // placeholders, and a repeated id in IN adds no row.
    params.resize(size, params.back());  // a repeated id matches nothing new
    auto rows = conn.Query(WithPlaceholders(sql, size), params);
    if (!rows) return rows.error();
    if (!all.columns) all.columns = rows->columns;
    // The first chunk's rows are moved whole rather than appended one by one.
    if (all.rows.empty()) {
      all.rows = std::move(rows->rows);
    } else {
      all.rows.insert(all.rows.end(), std::make_move_iterator(rows->rows.begin()),
                      std::make_move_iterator(rows->rows.end()));
    }
    done += taken;
  }
  return all;
}

Result<TextLists> TextListsByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids) {
  return GroupTexts(conn, sql, ids, false);
}

Result<TextLists> FirstTextByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids) {
  return GroupTexts(conn, sql, ids, true);
}

Result<Counts> CountsByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids) {
  auto rows = QueryByIDs(conn, sql, ids);
  if (!rows) return rows.error();
  Counts counts;
  for (const auto& row : *rows) {
    std::int64_t id = 0, count = 0;
    // Unlike the text lists, a single unreadable count row fails the whole read.
    if (auto scanned = row.Scan(id, count); !scanned) return scanned.error();
    counts[id] = count;
  }
  return counts;
}

std::int64_t CountOf(const Counts& counts, std::int64_t id) {
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

std::vector<std::string> ListOf(const TextLists& lists, std::int64_t id) {
  auto it = lists.find(id);
  return it == lists.end() ? std::vector<std::string>{} : it->second;
}

Result<std::vector<std::string>> TextList(db::Conn& conn, std::string_view sql, const db::Params& params) {
  auto rows = conn.Query(sql, params);
  if (!rows) return rows.error();
  std::vector<std::string> texts;
  for (const auto& row : *rows) {
    std::optional<std::string> text;
    // Rows that fail to scan are dropped like NULLs, not reported.
    if (row.Scan(text) && text) texts.push_back(std::move(*text));
  }
  return texts;
}

Result<bool> UserMarked(db::Database& db, const Context& ctx, const kind::Kind& kind, bool collected,
                        std::int64_t user_id, std::string_view item_id) {
  std::string sql = "SELECT COUNT(*) FROM ";
  sql += collected ? "collections" : "likes";
  // The kind's word is written into the statement text; only the user and item ids are bound.
  sql += " WHERE user_id = ? AND resource_type = '";
  sql += kind.word;
  sql += "' AND resource_id = ?";
  auto conn = db.Acquire(ctx);
  if (!conn) return conn.error();
  auto count = CountOn(*conn, sql, {user_id, item_id});
  if (!count) return count.error();
  return *count > 0;
}

Result<std::int64_t> CountOn(db::Conn& conn, std::string_view sql, const db::Params& params) {
  auto row = conn.QueryRow(sql, params);
  if (!row) return row.error();
  std::int64_t count = 0;
  // No row leaves the count at 0.
  if (*row) {
    if (auto scanned = (*row)->Scan(count); !scanned) return scanned.error();
  }
  return count;
}

std::string LikePattern(std::string_view keyword) {
  std::string pattern;
  pattern.reserve(keyword.size() + 2);
  pattern.append("%").append(keyword).append("%");
  return pattern;
}

void AppendCursor(std::string& sql, db::Params& params, std::string_view cursor, std::string_view column) {
  // Exactly "YYYY-MM-DD HH:MM:SS"; a date alone or other forms are ignored.
  if (cursor.size() != 19 || cursor[4] != '-' || cursor[7] != '-' || cursor[10] != ' ' || cursor[13] != ':' ||
      cursor[16] != ':') {
    return;
  }
  // The shape check fixes only the separators; ParseDateTime must still accept the digits, else
  // the cursor is ignored as well.
  auto at = ParseDateTime(cursor);
  if (!at) return;
  sql += " AND ";
  sql += column;
  sql += " < ?";
  params.emplace_back(*at);
}

}  // namespace lorvane::repository
