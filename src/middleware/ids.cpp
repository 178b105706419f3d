/*
 * Checks the id parameters named in kIDParams on write routes and rewrites each one in plain
 * decimal. It edits a copy of the parameters and sets them back only when every id passes.
 */
#include "middleware/ids.hpp"

#include <array>
#include <string>

#include "response/response.hpp"
#include "utils/numbers.hpp"
#include "utils/strings.hpp"

namespace lorvane::middleware {

namespace {

constexpr std::array<std::string_view, 5> kIDParams = {"resourceId", "courseId", "projectId", "commentId",
                                                       "itemId"};

bool IsIDParam(std::string_view name) {
  for (auto id : kIDParams)
    if (name == id) return true;
  return false;
}

}  // namespace

http::Middleware WriteIDs() {
  return [](http::Request& req, http::Response& res) {
    http::Values params = req.Params();
    for (auto& [name, value] : params) {
      if (!IsIDParam(name)) continue;
      auto id = StrictInteger(value);
      if (!id) {
        response::Error(res, 400, "Invalid resource ID");
        return false;
      }
      // For example, "007" and "+7" both become "7".
      value = std::to_string(*id);
    }
    // When any id fails, the request keeps its parameters untouched.
    req.SetParams(std::move(params));
    return true;
  };
}

}  // namespace lorvane::middleware
