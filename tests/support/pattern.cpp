#include "support/pattern.hpp"

#include <gtest/gtest.h>
#include <regex.h>

namespace lorvane::testing {

std::optional<std::vector<std::string>> MatchWhole(const std::string& text, const std::string& pattern) {
  // The outer group anchors alternatives as a whole; it is left out of the
  // groups returned.
  regex_t re;
  if (int rc = regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED); rc != 0) {
    char why[256];
    regerror(rc, &re, why, sizeof why);
    ADD_FAILURE() << "bad pattern " << pattern << ": " << why;
    return std::nullopt;
  }
  std::vector<regmatch_t> found(re.re_nsub + 1);
  bool matched = regexec(&re, text.c_str(), found.size(), found.data(), 0) == 0;
  regfree(&re);
  if (!matched) return std::nullopt;
  std::vector<std::string> groups;
  for (std::size_t i = 1; i < found.size(); ++i) {
    groups.push_back(found[i].rm_so < 0 ? "" : text.substr(found[i].rm_so, found[i].rm_eo - found[i].rm_so));
  }
  return groups;
}

}  // namespace lorvane::testing
