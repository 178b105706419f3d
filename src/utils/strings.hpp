#pragma once
// Small text helpers shared across layers.

#include <algorithm>
#include <string_view>

namespace lorvane {

// ASCII case-insensitive equality (header names, JSON keys, content types).
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace lorvane
