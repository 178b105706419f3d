#pragma once
// Files of one directory served read-only under a URL prefix.

#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lorvane::http {

// Answers GET or HEAD of a path relative to directory: the file with a
// content type by extension (or content), 404 for directories, missing files
// and any path that would leave the directory.
void ServeFile(const std::string& directory, std::string_view relative_path, bool head, Response& res);

}  // namespace lorvane::http
