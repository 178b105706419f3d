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
// to be counted: the count reads about this many bounds of index rows at
// most, and looks each up in the other runs.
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

const GramCounts::Counted* GramCounts::Find(const std::string& key, std::int64_t bound,
                                            Clock::time_point now) const {
  auto it = runs_.find(key);
  if (it == runs_.end() || now - it->second.at > kMaxAge) return nullptr;
  const Counted& c = it->second;
  return c.rows < c.cap || c.cap > bound ? &c : nullptr;
}

void GramCounts::Set(const std::string& key, Counted counted) {
  if (runs_.size() >= kMaxRuns && runs_.find(key) == runs_.end()) runs_.clear();
  runs_[key] = counted;
}

std::optional<std::int64_t> GramCounts::Rows(const std::string& run, std::int64_t bound,
                                             Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const Counted* c = Find(run, bound, now);
  if (!c) return std::nullopt;
  return c->rows;
}

void GramCounts::SetRows(const std::string& run, std::int64_t rows, std::int64_t cap, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Set(run, Counted{rows, cap, {}, now});
}

std::optional<GramCounts::Joint> GramCounts::Together(const std::string& set, std::int64_t bound,
                                                      Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const Counted* c = Find(set, bound, now);
  if (!c) return std::nullopt;
  return Joint{c->rows, c->order};
}

void GramCounts::SetTogether(const std::string& set, std::int64_t rows, std::int64_t cap,
                             std::vector<std::size_t> order, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Set(set, Counted{rows, cap, std::move(order), now});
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
  // One number read by a statement of one row.
  auto read_number = [&](const std::string& sql, const db::Params& params) -> Result<std::int64_t> {
    if (auto ok = connect(); !ok) return ok.error();
    auto row = conn->QueryRow(sql, params);
    if (!row) return row.error();
    std::int64_t read = 0;
    if (*row) {
      if (auto scanned = (*row)->Scan(read); !scanned) return scanned.error();
    }
    return read;
  };
  // The highest key stands for the number of items: one look at the end of
  // the key.
  std::optional<std::int64_t> items = counts.Items(now);
  if (!items) {
    auto top = read_number(fmt::format("SELECT COALESCE(MAX({}), 0) FROM {}", index.key, index.items), {});
    if (!top) return top.error();
    counts.SetItems(*top, now);
    items = *top;
  }
  // In floating point: the page's bounds are the client's.
  long double wanted =
      static_cast<long double>(offset) + static_cast<long double>(std::max<std::int64_t>(limit, 1));
  long double paying = std::sqrt(wanted * static_cast<long double>(std::max<std::int64_t>(*items, 1)) / 2.0L);
  auto most =
      static_cast<std::int64_t>(std::min<long double>(paying, static_cast<long double>(kMaxCandidates)));

  // Runs counted lately are taken as they were; the others are counted now,
  // one row per run: its position and its rows, counted one past the bound.
  std::vector<std::pair<std::int64_t, std::size_t>> counted;  // rows, position
  std::string sql;
  db::Params params;
  std::size_t asked = 0;
  for (std::size_t i = 0; i < grams.size(); ++i) {
    if (auto rows = counts.Rows(grams[i], most, now)) {
      counted.emplace_back(*rows, i);
      continue;
    }
    if (asked++ > 0) sql += " UNION ALL ";
    sql += fmt::format("SELECT {0}, COUNT(*) FROM (SELECT 1 FROM {1} WHERE gram = ? LIMIT ?) r{0}", i,
                       index.table);
    params.emplace_back(grams[i]);
    params.emplace_back(most + 1);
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
      counts.SetRows(grams[static_cast<std::size_t>(position)], count, most + 1, now);
      counted.emplace_back(count, static_cast<std::size_t>(position));
      ++read;
    }
    if (read != asked) return std::vector<std::string>{};
  }
  std::sort(counted.begin(), counted.end());
  if (counted.front().first <= most) {
    std::vector<std::string> rarest_first;
    for (const auto& c : counted) rarest_first.push_back(grams[c.second]);
    return rarest_first;
  }
  if (grams.size() < 2) return std::vector<std::string>{};

  // Every run is common, yet few items may have them all: a whole item name
  // is made of common words and digits, and the scan reads the whole
  // catalogue to find it. The server's own estimate of each run's rows (the
  // ranges' sizes, read off the key) orders the runs; where the rarest is
  // within kJoinReach bounds, the items with every run are counted through
  // the candidates' own join, read in that order and only one past the
  // bound, so a keyword common as a whole stops early.
  std::string set;  // the runs joined by the escape, which no run holds
  for (const auto& gram : grams) set += (set.empty() ? "" : "\\") + gram;
  std::optional<GramCounts::Joint> joint = counts.Together(set, most, now);
  if (!joint) {
    if (auto ok = connect(); !ok) return ok.error();
    std::string explain = "EXPLAIN ";
    for (std::size_t i = 0; i < grams.size(); ++i)
      explain += fmt::format("{}SELECT 1 FROM {} WHERE gram = ?", i > 0 ? " UNION ALL " : "", index.table);
    auto rows = conn->Query(explain, db::Params(grams.begin(), grams.end()));
    if (!rows) return rows.error();
    // Each row: id, select_type, table, type, possible_keys, key, key_len,
    // ref, rows, Extra; the id numbers the selects from 1.
    std::vector<std::pair<std::int64_t, std::size_t>> estimated;  // rows, position
    for (const auto& row : *rows) {
      std::optional<std::int64_t> id, estimate;
      std::optional<std::string> skip;
      if (auto scanned = row.Scan(id, skip, skip, skip, skip, skip, skip, skip, estimate); !scanned)
        return scanned.error();
      if (!id || !estimate || *id < 1 || static_cast<std::size_t>(*id) > grams.size()) continue;
      estimated.emplace_back(*estimate, static_cast<std::size_t>(*id - 1));
    }
    if (estimated.size() != grams.size()) return std::vector<std::string>{};
    std::sort(estimated.begin(), estimated.end());
    std::vector<std::size_t> order;
    for (const auto& e : estimated) order.push_back(e.second);
    if (estimated.front().first > most * kJoinReach) {
      // Past the reach the scan reads it, as it would past the bound.
      counts.SetTogether(set, most + 1, most + 1, order, now);
      return std::vector<std::string>{};
    }
    db::Params joined;
    for (std::size_t i : order) joined.emplace_back(grams[i]);
    joined.emplace_back(most + 1);
    auto together = read_number(
        fmt::format("SELECT COUNT(*) FROM ({} LIMIT ?) c", CandidatesSql(index, grams.size())), joined);
    if (!together) return together.error();
    counts.SetTogether(set, *together, most + 1, order, now);
    joint = GramCounts::Joint{*together, std::move(order)};
  }
  if (joint->rows > most || joint->order.size() != grams.size()) return std::vector<std::string>{};
  std::vector<std::string> ordered;
  for (std::size_t i : joint->order) ordered.push_back(grams.at(i));
  return ordered;
}

}  // namespace lorvane::repository
