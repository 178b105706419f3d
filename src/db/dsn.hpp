#pragma once
// The data source: user[:password]@tcp(host:port)/database?params, with the
// parameters parseTime, loc (Local or UTC), charset and collation.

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

}  // namespace lorvane::db
