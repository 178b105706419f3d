// Reading column values into the program's types (Row::Scan).

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "db/database.hpp"
#include "db/dsn.hpp"

namespace lorvane::db {

std::string_view Row::ColumnName(std::size_t i) const {
  if (!columns_ || i >= columns_->size()) return {};
  return (*columns_)[i];
}

namespace {

// How a value shows in a read failure: texts quoted (long ones cut short),
// numbers as printed.
std::string Describe(const Cell& cell) {
  constexpr std::size_t kShown = 40;
  if (auto* n = std::get_if<std::int64_t>(&cell)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&cell)) return fmt::format("{}", *d);
  if (auto* s = std::get_if<std::string>(&cell)) {
    if (s->size() <= kShown) return fmt::format("\"{}\"", *s);
    return fmt::format("\"{}...\"", std::string_view(*s).substr(0, kShown));
  }
  if (std::holds_alternative<DateTime>(cell)) return "a date-time";
  return "NULL";
}

}  // namespace

Error Row::CannotRead(std::size_t i, std::string_view as, std::string_view why) const {
  std::string text =
      fmt::format("column {} ({}): cannot read {} as {}", i, ColumnName(i), Describe(At(i)), as);
  if (!why.empty()) fmt::format_to(std::back_inserter(text), ": {}", why);
  return Error{std::move(text)};
}

Result<void> Row::ScanOne(std::size_t i, std::int64_t& out) const {
  constexpr std::string_view kAs = "an integer";
  const Cell& cell = At(i);
  if (auto* n = std::get_if<std::int64_t>(&cell)) {
    out = *n;
    return {};
  }
  if (auto* d = std::get_if<double>(&cell)) {
    if (std::trunc(*d) != *d || *d < -9.2e18 || *d > 9.2e18) return CannotRead(i, kAs);
    out = static_cast<std::int64_t>(*d);
    return {};
  }
  if (auto* s = std::get_if<std::string>(&cell)) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), value);
    if (ec == std::errc::result_out_of_range) return CannotRead(i, kAs, "out of range");
    if (s->empty() || ec != std::errc() || end != s->data() + s->size()) return CannotRead(i, kAs);
    out = value;
    return {};
  }
  return CannotRead(i, kAs);  // NULL or a date-time
}

Result<void> Row::ScanOne(std::size_t i, int& out) const {
  std::int64_t wide = 0;
  if (auto r = ScanOne(i, wide); !r) return r;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return CannotRead(i, "a 32-bit integer", "out of range");
  }
  out = static_cast<int>(wide);
  return {};
}

Result<void> Row::ScanOne(std::size_t i, bool& out) const {
  const Cell& cell = At(i);
  std::optional<bool> value;
  if (auto* n = std::get_if<std::int64_t>(&cell)) {
    if (*n == 0 || *n == 1) value = *n == 1;
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    value = ParseBoolText(*s);
  }
  if (!value) return CannotRead(i, "a boolean");
  out = *value;
  return {};
}

Result<void> Row::ScanOne(std::size_t i, std::string& out) const {
  const Cell& cell = At(i);
  if (auto* s = std::get_if<std::string>(&cell)) {
    out = *s;
  } else if (auto* n = std::get_if<std::int64_t>(&cell)) {
    out = std::to_string(*n);
  } else if (auto* d = std::get_if<double>(&cell)) {
    out = fmt::format("{}", *d);
  } else if (auto* t = std::get_if<DateTime>(&cell)) {
    out = FormatRFC3339(*t);
  } else {
    return CannotRead(i, "text");
  }
  return {};
}

Result<void> Row::ScanOne(std::size_t i, DateTime& out) const {
  const Cell& cell = At(i);
  if (auto* t = std::get_if<DateTime>(&cell)) {
    out = *t;
    return {};
  }
  if (auto* s = std::get_if<std::string>(&cell)) {
    if (auto t = ParseDateTime(*s)) {
      out = *t;
      return {};
    }
  }
  return CannotRead(i, "a date-time");
}

}  // namespace lorvane::db
