// lorvane-admin: makes administrator accounts without SQL by hand.
//
//   lorvane-admin promote USERNAME        gives an existing account the role "admin"
//   lorvane-admin create USERNAME EMAIL   creates an administrator account
//
// create reads the password from LORVANE_ADMIN_PASSWORD or, when that is not
// set, from the first line of standard input, so it never shows in the
// process list. The database comes from DATABASE_URL (or .env), as for the
// server.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/dotenv.hpp"
#include "db/database.hpp"
#include "http/binding.hpp"
#include "repository/user_repository.hpp"
#include "utils/password.hpp"

using namespace lorvane;

namespace {

constexpr std::string_view kAdminRole = "admin";
// The registration's minimum.
constexpr std::size_t kMinPasswordLength = 6;

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s promote USERNAME\n       %s create USERNAME EMAIL\n", program, program);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

int Promote(repository::UserRepository& users, const std::string& username) {
  auto ctx = Context::Background();
  auto user = users.GetByUsername(ctx, username);
  if (!user) return Fail("failed to look up the account: " + user.error().message);
  if (!*user) return Fail("no account has the user name " + username);
  if ((*user)->Role == kAdminRole) {
    std::printf("%s is already an administrator\n", username.c_str());
    return 0;
  }
  if (auto set = users.SetRole(ctx, (*user)->ID, kAdminRole); !set) {
    return Fail("failed to change the role: " + set.error().message);
  }
  std::printf("%s is now an administrator\n", username.c_str());
  return 0;
}

int Create(repository::UserRepository& users, const password::Hasher& hasher, const std::string& username,
           const std::string& email) {
  if (!http::IsEmail(email)) return Fail(email + " is not an e-mail address");
  std::string plain;
  if (const char* env = std::getenv("LORVANE_ADMIN_PASSWORD")) {
    plain = env;
  } else {
    std::getline(std::cin, plain);
  }
  if (plain.size() < kMinPasswordLength) return Fail("the password needs at least 6 characters");
  auto hash = hasher.Hash(plain);
  if (!hash) return Fail("failed to hash the password: " + hash.error().message);
  auto ctx = Context::Background();
  model::User user;
  user.Username = username;
  user.Nickname = username;
  user.Email = email;
  user.Password = *hash;
  user.Role = kAdminRole;
  if (auto created = users.Create(ctx, user); !created) {
    return Fail("failed to create the account: " + created.error().message);
  }
  std::printf("created administrator %s (id %lld)\n", username.c_str(), static_cast<long long>(user.ID));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  std::string_view command = argv[1];
  bool promote = command == "promote" && argc == 3;
  bool create = command == "create" && argc == 4;
  if (!promote && !create) return Usage(argv[0]);

  config::LoadDotenv(".env");
  config::Config cfg = config::LoadConfig();
  auto database = db::Database::Open(cfg.DatabaseURL);
  if (!database) return Fail("failed to open database: " + database.error().message);
  auto users = repository::NewUserRepository(*database);
  if (promote) return Promote(*users, argv[2]);
  const password::Hasher hasher(cfg.HashingSlots);
  return Create(*users, hasher, argv[2], argv[3]);
}
