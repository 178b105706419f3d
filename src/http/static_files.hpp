#pragma once
// Files of one directory served read-only under a URL prefix.

#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lorvane::http {

// Answers GET or HEAD of a path relative to directory: the file with a
// content type by extension (or content), 404 for directories, missing files
// and any path that would leave the directory. With must_not_block it
// answers only from memory (names, inode and bytes cached) and otherwise
// sets res.deferred.
void ServeFile(const std::string& directory, std::string_view relative_path, bool head, bool must_not_block,
               Response& res);

}  // namespace lorvane::http
