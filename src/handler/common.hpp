#pragma once
// Pieces shared by the handlers of the three catalogue kinds.

#include <boost/json/object.hpp>

#include "http/request.hpp"
#include "http/response.hpp"
#include "response/response.hpp"
#include "utils/result.hpp"

namespace lorvane::handler {

using response::Fail;

// Fail for an error, or 200 with the map as the whole body. Takes the result
// by value: the map moves into the reply instead of being copied.
void Answer(http::Response& res, Result<boost::json::object> result);

}  // namespace lorvane::handler
