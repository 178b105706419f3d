#pragma once
// The three ways a number is read from a request, each where the routes say:
// page sizes and numbers of the query (ParseNumber), offsets read from a
// cursor's leading digits (LeadingInteger), ids that a write uses
// (StrictInteger). Handlers and middleware read numbers once, with these,
// and pass typed values on.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace lorvane {

// The number rule: optional sign and decimal digits; anything else gives 0,
// and values beyond the 64-bit range give the nearest limit.
inline std::int64_t ParseNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate towards the sign so that the minimum is reachable exactly.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  bool saturated = false;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (saturated) continue;
    int digit = c - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) {
        value = kMin;
        saturated = true;
      } else {
        value = value * 10 - digit;
      }
    } else {
      if (value > (kMax - digit) / 10) {
        value = kMax;
        saturated = true;
      } else {
        value = value * 10 + digit;
      }
    }
  }
  return value;
}

// The decimal integer at the start of a text: leading white space skipped, a
// sign allowed, reading stops at the first other character. 0 when the text
// does not start with one; the nearest limit when it is beyond the 64-bit
// range. Paging offsets are read from cursors this way.
inline std::int64_t LeadingInteger(std::string_view text) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

// The whole text as one decimal integer: an optional sign, leading zeros
// allowed, within 64 bits; nothing for anything else ("", "2.6", "2-1", " 3").
// Ids that a write uses are read this way.
inline std::optional<std::int64_t> StrictInteger(std::string_view text) {
  // from_chars takes a leading '-' but not '+'.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace lorvane
