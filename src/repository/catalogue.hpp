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

// Runs sql, whose "{}" becomes one placeholder per id and which selects
// (item id, text), and groups the texts by item in the statement's order.
// NULL texts are skipped; a failed read gives no lists at all.
TextLists TextListsByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids);
// The same, keeping only each item's first row, and nothing for an item whose
// first text is NULL.
TextLists FirstTextByID(db::Conn& conn, std::string_view sql, const std::vector<std::int64_t>& ids);

// An item's list: null when it has none, as a list read from rows would be.
boost::json::value ListOrNull(const TextLists& lists, std::int64_t id);
// An item's list: [] when it has none.
boost::json::value ListOrEmpty(const TextLists& lists, std::int64_t id);

// The texts of a single-column statement: null when there are none or the
// read fails; NULL values are skipped.
boost::json::value TextList(db::Conn& conn, std::string_view sql, const db::Params& params);

// The single integer a COUNT(*) statement gives.
Result<std::int64_t> CountOn(db::Conn& conn, std::string_view sql, const db::Params& params);

// Appends " AND <column> < ?" for a cursor of the form YYYY-MM-DD HH:MM:SS,
// read as local wall-clock time; any other cursor is ignored.
void AppendCursor(std::string& sql, db::Params& params, std::string_view cursor, std::string_view column);

}  // namespace lorvane::repository
