#pragma once
// The success replies of the catalogue services.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::service {

// {"message": "success", <key>: rows}, where no rows at all is null rather
// than [].
inline boost::json::object ListReply(std::string_view key, std::vector<boost::json::object> rows) {
  boost::json::value list = nullptr;
  if (!rows.empty()) {
    boost::json::array items;
    items.reserve(rows.size());
    for (auto& r : rows) items.emplace_back(std::move(r));
    list = std::move(items);
  }
  return boost::json::object{{"message", "success"}, {key, std::move(list)}};
}

// {"message": "success", "data": data}.
inline boost::json::object DataReply(boost::json::value data) {
  return boost::json::object{{"message", "success"}, {"data", std::move(data)}};
}

}  // namespace lorvane::service
