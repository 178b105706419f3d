#pragma once
// A page's lists as JSON values, for the repositories that still build reply
// maps (the review queue, the collection list).

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "repository/catalogue.hpp"

namespace lorvane::repository {

inline boost::json::array ToArray(const std::vector<std::string>& texts) {
  boost::json::array a;
  a.reserve(texts.size());
  for (const auto& t : texts) a.emplace_back(t);
  return a;
}

// An item's list: null when it has none, as a list read from rows would be.
inline boost::json::value ListOrNull(const TextLists& lists, std::int64_t id) {
  auto it = lists.find(id);
  if (it == lists.end() || it->second.empty()) return nullptr;
  return ToArray(it->second);
}

// An item's list: [] when it has none.
inline boost::json::value ListOrEmpty(const TextLists& lists, std::int64_t id) {
  auto it = lists.find(id);
  if (it == lists.end()) return boost::json::array{};
  return ToArray(it->second);
}

}  // namespace lorvane::repository
