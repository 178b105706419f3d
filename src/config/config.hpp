#pragma once
// The process configuration: three environment variables, optionally filled
// from ".env" before start-up.

#include <string>
#include <string_view>

namespace lorvane::config {

struct Config {
  std::string Port;
  std::string DatabaseURL;
  std::string JWTSecret;
};

inline constexpr std::string_view kDefaultDatabaseURL =
    "root@tcp(127.0.0.1:3306)/lorvane?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci";

// The variable's value, or fallback when it is unset or empty.
std::string getEnv(std::string_view name, std::string_view fallback);
Config LoadConfig();

}  // namespace lorvane::config
