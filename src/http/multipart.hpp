#pragma once
// multipart/form-data bodies.

#include <optional>
#include <string_view>

#include "http/request.hpp"

namespace lorvane::http {

// The boundary parameter of a multipart content type, if any.
std::optional<std::string> MultipartBoundary(std::string_view content_type);
// Splits a body into its fields and files; nothing when it is malformed.
std::optional<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace lorvane::http
