#pragma once
// dotenv files: NAME=VALUE lines, "#" comments, optional "export ", quoted
// values.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace lorvane::config {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Parses the whole text; a malformed line makes the whole file unusable.
Result<EnvPairs> ParseDotenv(std::string_view text);
// Puts each variable of the file into the environment unless one of that name
// is already present (even empty). A missing or bad file adds nothing.
void LoadDotenv(const std::string& path);

}  // namespace lorvane::config
