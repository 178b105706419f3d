// lorvane-reset-code EMAIL: prints a password-reset code for the account with
// that e-mail address. Operators run it on the server and hand the code to the
// account's owner; it is valid for 30 minutes and for one reset.

#include "utils/reset_code.hpp"

#include <cstdio>
#include <string>

#include "config/config.hpp"
#include "config/dotenv.hpp"
#include "db/database.hpp"
#include "repository/user_repository.hpp"

using namespace lorvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EMAIL\n", argv[0]);
    return 2;
  }
  config::LoadDotenv(".env");
  config::Config cfg = config::LoadConfig();
  if (cfg.JWTSecret.empty()) {
    std::fprintf(stderr, "JWT_SECRET is required but not set\n");
    return 1;
  }
  auto database = db::Database::Open(cfg.DatabaseURL);
  if (!database) {
    std::fprintf(stderr, "failed to open database: %s\n", database.error().message.c_str());
    return 1;
  }
  auto users = repository::NewUserRepository(*database);
  auto user = users->GetByEmail(Context::Background(), argv[1]);
  if (!user) {
    std::fprintf(stderr, "failed to look up the account: %s\n", user.error().message.c_str());
    return 1;
  }
  if (!*user) {
    std::fprintf(stderr, "no account has the e-mail address %s\n", argv[1]);
    return 1;
  }
  auto code = reset_code::Issue(cfg.JWTSecret, (*user)->ID, (*user)->Password, reset_code::Clock::now());
  if (!code) {
    std::fprintf(stderr, "failed to issue a code: %s\n", code.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", code->c_str());
  return 0;
}
