#include "repository/catalogue.hpp"

#include <boost/json/array.hpp>
#include <cctype>
#include <optional>

namespace lorvane::repository {

namespace {

std::string WithPlaceholders(std::string_view sql, std::size_t n) {
  std::string out(sql);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, db::Placeholders(n));
  return out;
}

TextLists GroupTexts(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids,
                     bool first_only) {
  TextLists lists;
  if (ids.empty()) return lists;
  db::Params params(ids.begin(), ids.end());
  auto rows = conn.Query(WithPlaceholders(sql, ids.size()), params);
  if (!rows) return lists;
  std::unordered_map<std::int64_t, bool> seen;
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> text;
    if (!row.Scan(id, text)) continue;
    if (first_only) {
      if (seen[id]) continue;
      seen[id] = true;
    }
    if (!text) continue;
    lists[id].push_back(std::move(*text));
  }
  return lists;
}

boost::json::array ToArray(const std::vector<std::string>& texts) {
  boost::json::array a;
  a.reserve(texts.size());
  for (const auto& t : texts) a.emplace_back(t);
  return a;
}

}  // namespace

TextLists TextListsByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids) {
  return GroupTexts(conn, sql, ids, false);
}

TextLists FirstTextByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids) {
  return GroupTexts(conn, sql, ids, true);
}

boost::json::value ListOrNull(const TextLists& lists, std::int64_t id) {
  auto it = lists.find(id);
  if (it == lists.end() || it->second.empty()) return nullptr;
  return ToArray(it->second);
}

boost::json::value ListOrEmpty(const TextLists& lists, std::int64_t id) {
  auto it = lists.find(id);
  if (it == lists.end()) return boost::json::array{};
  return ToArray(it->second);
}

boost::json::value TextList(db::Conn& conn, std::string_view sql, const db::Params& params) {
  auto rows = conn.Query(sql, params);
  if (!rows) return nullptr;
  std::vector<std::string> texts;
  for (const auto& row : *rows) {
    std::optional<std::string> text;
    if (row.Scan(text) && text) texts.push_back(std::move(*text));
  }
  if (texts.empty()) return nullptr;
  return ToArray(texts);
}

Result<std::int64_t> CountOn(db::Conn& conn, std::string_view sql, const db::Params& params) {
  auto row = conn.QueryRow(sql, params);
  if (!row) return row.error();
  std::int64_t count = 0;
  if (*row) {
    if (auto scanned = (*row)->Scan(count); !scanned) return scanned.error();
  }
  return count;
}

void AppendCursor(std::string& sql, db::Params& params, std::string_view cursor, std::string_view column) {
  // Exactly "YYYY-MM-DD HH:MM:SS"; a date alone or other forms are ignored.
  if (cursor.size() != 19 || cursor[4] != '-' || cursor[7] != '-' || cursor[10] != ' ' || cursor[13] != ':' ||
      cursor[16] != ':') {
    return;
  }
  auto at = ParseDateTime(cursor);
  if (!at) return;
  sql += " AND ";
  sql += column;
  sql += " < ?";
  params.emplace_back(*at);
}

}  // namespace lorvane::repository
