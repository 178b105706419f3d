#pragma once
// The data source: user[:password]@tcp(host:port)/database?params, with the
// parameters parseTime, loc (Local or UTC), charset and collation.

#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorvane::db {

struct DataSource {
  std::string user;
  std::string password;
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string database;
  bool parse_time = false;
  bool utc = true;  // loc=Local makes it false
  std::string charset;
  std::string collation;
};

// Refuses malformed text and unknown parameters with a clear error.
Result<DataSource> ParseDataSource(std::string_view text);

// The texts that mean true or false, in data source flags and in text columns
// read as booleans: 1, t, T, true, TRUE, True and 0, f, F, false, FALSE, False.
std::optional<bool> ParseBoolText(std::string_view text);

}  // namespace lorvane::db
