#pragma once
// Whole-text matching with POSIX extended regular expressions. Tests use it
// instead of <regex>, whose templates cost seconds of compile time in every
// file that includes them.

#include <optional>
#include <string>
#include <vector>

namespace lorvane::testing {

// The groups of pattern when it matches all of text (the whole text first,
// then each parenthesised group; a group that took no part is ""), or
// nothing. POSIX extended syntax: [0-9] where Perl writes \d.
std::optional<std::vector<std::string>> MatchWhole(const std::string& text, const std::string& pattern);

inline bool MatchesWhole(const std::string& text, const std::string& pattern) {
  return MatchWhole(text, pattern).has_value();
}

}  // namespace lorvane::testing
