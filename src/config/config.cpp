#include "config/config.hpp"

#include <cstdlib>

namespace lorvane::config {

std::string getEnv(std::string_view name, std::string_view fallback) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

Config LoadConfig() {
  return Config{
      .Port = getEnv("PORT", "8080"),
      .DatabaseURL = getEnv("DATABASE_URL", kDefaultDatabaseURL),
      .JWTSecret = getEnv("JWT_SECRET", ""),
  };
}

}  // namespace lorvane::config
