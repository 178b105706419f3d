/*
 * Sends the object as a success reply, or fails the response with its error.
 */
#include "handler/common.hpp"

#include "response/response.hpp"

namespace lorvane::handler {

void Answer(http::Response& res, Result<boost::json::object> result) {
  if (!result) return Fail(res, result.error());
  response::Success(res, boost::json::value(std::move(*result)));
}

}  // namespace lorvane::handler
