#pragma once
// Small text helpers shared across layers. ASCII only: protocol tokens,
// header names and file extensions, never user text.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// ASCII case-insensitive equality (header names, JSON keys, content types).
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// text without the given blanks at either end (spaces and tabs by default).
inline std::string_view Trim(std::string_view text, std::string_view blanks = " \t") {
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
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

// Whether a link starts with http:// or https:// (in any letter case). Links
// that are shown without review must be web addresses: a "javascript:" or
// "data:" link would run in the reader's browser.
inline bool IsWebAddress(std::string_view link) {
  auto starts = [&](std::string_view scheme) {
    return link.size() >= scheme.size() && EqualsNoCase(link.substr(0, scheme.size()), scheme);
  };
  return starts("http://") || starts("https://");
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
