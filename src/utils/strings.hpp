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

// Whether a link starts with http:// or https:// (in any letter case). Links
// that are shown without review must be web addresses: a "javascript:" or
// "data:" link would run in the reader's browser.
inline bool IsWebAddress(std::string_view link) {
  auto starts = [&](std::string_view scheme) {
    return link.size() >= scheme.size() && EqualsNoCase(link.substr(0, scheme.size()), scheme);
  };
  return starts("http://") || starts("https://");
}

}  // namespace lorvane
