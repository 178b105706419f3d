#include "repository/search_grams.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lorvane::repository {

namespace {

// Each run is one more index lookup per candidate and one more range to
// count; a few spread over the keyword narrow about as well as all of them.
constexpr std::size_t kMaxGrams = 4;

// How far past the bound the rarest run may go for the items with every run
// to be counted: the count reads at most this many bounds of index rows, and
// looks each up in the other runs.
constexpr std::int64_t kJoinReach = 10;

// The length of the UTF-8 character at the start of text, or 0 when it is
// not one (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t CharLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continues = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continues(1) || !continues(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (lead == 0xED && byte(1) >= 0xA0) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continues(1) || !continues(2) || !continues(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

bool SplitsParts(char c) { return c == '%' || c == '_' || c == '\\'; }

}  // namespace

std::vector<std::string> RequiredGrams(std::string_view keyword) {
  std::vector<std::string> grams;
  // The start of each character of the current literal part.
  std::vector<std::size_t> starts;
  auto take_part = [&](std::size_t end) {
    for (std::size_t i = 0; i + 3 <= starts.size(); ++i) {
      std::size_t stop = i + 3 < starts.size() ? starts[i + 3] : end;
      std::string gram(keyword.substr(starts[i], stop - starts[i]));
      if (std::find(grams.begin(), grams.end(), gram) == grams.end()) grams.push_back(std::move(gram));
    }
    starts.clear();
  };
  std::size_t at = 0;
  while (at < keyword.size()) {
    if (SplitsParts(keyword[at])) {
      take_part(at);
      ++at;
      continue;
    }
    std::size_t length = CharLength(keyword.substr(at));
    if (length == 0) return {};
    starts.push_back(at);
    at += length;
  }
  take_part(at);
  if (grams.size() <= kMaxGrams) return grams;
  std::vector<std::string> spread;
  for (std::size_t i = 0; i < kMaxGrams; ++i)
    spread.push_back(grams[i * (grams.size() - 1) / (kMaxGrams - 1)]);
  return spread;
}

std::string CandidatesSql(const GramIndex& index, std::size_t n) {
  std::string from, where;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > 1) from += " STRAIGHT_JOIN ";
    from += fmt::format("{} g{}", index.table, i);
    if (i == 1) {
      where += "g1.gram = ?";
    } else {
      where += fmt::format(" AND g{0}.gram = ? AND g{0}.{1} = g1.{1}", i, index.item);
    }
  }
  return fmt::format("SELECT DISTINCT g1.{} AS id FROM {} WHERE {}", index.item, from, where);
}

std::optional<std::int64_t> GramCounts::Items(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!items_ || now - itemsAt_ > kMaxAge) return std::nullopt;
  return items_;
}

void GramCounts::SetItems(std::int64_t items, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  items_ = items;
  itemsAt_ = now;
}

std::optional<std::int64_t> GramCounts::Rows(const std::string& run, std::int64_t bound,
                                             Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(run);
  if (it == runs_.end() || now - it->second.at > kMaxAge) return std::nullopt;
  const Counted& c = it->second;
  if (c.rows < c.cap || c.cap > bound) return c.rows;
  return std::nullopt;
}

void GramCounts::SetRows(const std::string& run, std::int64_t rows, std::int64_t cap, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (runs_.size() >= kMaxRuns && runs_.find(run) == runs_.end()) runs_.clear();
  runs_[run] = Counted{rows, cap, now};
}

Result<std::vector<std::string>> PayingGrams(db::Database& db, const Context& ctx, const GramIndex& index,
                                             GramCounts& counts, std::vector<std::string> grams,
                                             std::int64_t offset, std::int64_t limit) {
  if (offset < 0 || limit < 0 || grams.empty()) return std::vector<std::string>{};
  const auto now = GramCounts::Clock::now();
  std::optional<db::Conn> conn;
  auto connect = [&]() -> Result<void> {
    if (conn) return {};
    auto acquired = db.Acquire(ctx);
    if (!acquired) return acquired.error();
    conn.emplace(std::move(*acquired));
    return {};
  };
  // The highest key stands for the number of items: one look at the end of
  // the key.
  std::optional<std::int64_t> items = counts.Items(now);
  if (!items) {
    if (auto ok = connect(); !ok) return ok.error();
    auto top = conn->QueryRow(fmt::format("SELECT COALESCE(MAX({}), 0) FROM {}", index.key, index.items));
    if (!top) return top.error();
    std::int64_t read = 0;
    if (*top) {
      if (auto scanned = (*top)->Scan(read); !scanned) return scanned.error();
    }
    counts.SetItems(read, now);
    items = read;
  }
  // In floating point: the page's bounds are the client's.
  long double wanted =
      static_cast<long double>(offset) + static_cast<long double>(std::max<std::int64_t>(limit, 1));
  long double paying = std::sqrt(wanted * static_cast<long double>(std::max<std::int64_t>(*items, 1)) / 2.0L);
  auto most =
      static_cast<std::int64_t>(std::min<long double>(paying, static_cast<long double>(kMaxCandidates)));

  // Runs counted lately are taken as they were; the others are counted now,
  // one row per run: its position and its rows, counted one past `bound`.
  std::vector<std::pair<std::int64_t, std::size_t>> counted;  // rows, position
  auto count_runs = [&](std::int64_t bound) -> Result<bool> {
    counted.clear();
    std::string sql;
    db::Params params;
    std::size_t asked = 0;
    for (std::size_t i = 0; i < grams.size(); ++i) {
      if (auto rows = counts.Rows(grams[i], bound, now)) {
        counted.emplace_back(*rows, i);
        continue;
      }
      if (asked++ > 0) sql += " UNION ALL ";
      sql += fmt::format("SELECT {0}, COUNT(*) FROM (SELECT 1 FROM {1} WHERE gram = ? LIMIT ?) r{0}", i,
                         index.table);
      params.emplace_back(grams[i]);
      params.emplace_back(bound + 1);
    }
    if (asked > 0) {
      if (auto ok = connect(); !ok) return ok.error();
      auto rows = conn->Query(sql, params);
      if (!rows) return rows.error();
      std::size_t read = 0;
      for (const auto& row : *rows) {
        std::int64_t position = 0, count = 0;
        if (auto scanned = row.Scan(position, count); !scanned) return scanned.error();
        if (position < 0 || static_cast<std::size_t>(position) >= grams.size()) continue;
        counts.SetRows(grams[static_cast<std::size_t>(position)], count, bound + 1, now);
        counted.emplace_back(count, static_cast<std::size_t>(position));
        ++read;
      }
      if (read != asked) return false;
    }
    std::sort(counted.begin(), counted.end());
    return true;
  };
  auto rarest_first = [&] {
    std::vector<std::string> runs;
    for (const auto& c : counted) runs.push_back(grams[c.second]);
    return runs;
  };

  auto complete = count_runs(most);
  if (!complete) return complete.error();
  if (!*complete) return std::vector<std::string>{};
  if (counted.front().first <= most) return rarest_first();
  if (grams.size() < 2) return std::vector<std::string>{};

  // Every run is common, yet few items may have them all (a whole item name
  // is made of common words and digits). Where the rarest run is within
  // kJoinReach bounds, the items with every run are counted through the
  // candidates' own join, rarest first and only one past the bound, so a
  // keyword common as a whole stops early; the scan would read the whole
  // catalogue for a keyword that few items match.
  const std::int64_t reach = most * kJoinReach;
  complete = count_runs(reach);
  if (!complete) return complete.error();
  if (!*complete || counted.front().first > reach) return std::vector<std::string>{};
  // The runs joined by the escape, which never occurs inside a run, name the
  // set in the same record as the single runs.
  std::string set;
  for (const auto& gram : grams) set += (set.empty() ? "" : "\\") + gram;
  std::optional<std::int64_t> together = counts.Rows(set, most, now);
  std::vector<std::string> runs = rarest_first();
  if (!together) {
    if (auto ok = connect(); !ok) return ok.error();
    db::Params params(runs.begin(), runs.end());
    params.emplace_back(most + 1);
    auto row = conn->QueryRow(
        fmt::format("SELECT COUNT(*) FROM ({} LIMIT ?) c", CandidatesSql(index, runs.size())), params);
    if (!row) return row.error();
    std::int64_t read = 0;
    if (*row) {
      if (auto scanned = (*row)->Scan(read); !scanned) return scanned.error();
    }
    counts.SetRows(set, read, most + 1, now);
    together = read;
  }
  if (*together > most) return std::vector<std::string>{};
  return runs;
}

}  // namespace lorvane::repository
