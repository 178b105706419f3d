#pragma once
// Pieces shared by the handlers of the three catalogue kinds.

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"
#include "response/response.hpp"
#include "utils/result.hpp"

namespace lorvane::handler {

using response::Fail;

// Fail for an error, or 200 with the map as the whole body. Takes the result
// by value: the map moves into the reply instead of being copied.
void Answer(http::Response& res, Result<boost::json::object> result);

// The text of a new comment or reply; nothing when the body cannot be bound
// or the text is empty, which the caller answers with 400.
std::optional<std::string> CommentText(http::Request& req);

// A field of a URL-encoded or multipart body; "" for any other body.
std::string FormField(http::Request& req, std::string_view name);

}  // namespace lorvane::handler
