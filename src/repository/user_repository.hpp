#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "db/database.hpp"
#include "model/user.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Accounts. A look-up that finds no row gives no user and no error.
class UserRepository {
 public:
  virtual ~UserRepository() = default;
  // Inserts the account and sets its ID.
  virtual Result<void> Create(const Context& ctx, model::User& user) const = 0;
  virtual Result<std::optional<model::User>> GetByEmail(const Context& ctx, std::string_view email) const = 0;
  // Does not read the password hash.
  virtual Result<std::optional<model::User>> GetByID(const Context& ctx, std::int64_t id) const = 0;
  virtual Result<std::optional<model::User>> GetByNickname(const Context& ctx,
                                                           std::string_view nickname) const = 0;
  virtual Result<std::optional<model::User>> GetByUsername(const Context& ctx,
                                                           std::string_view username) const = 0;
  // Stores new_hash only while the stored hash is still current_hash (a
  // compare-and-set decided by the changed row): true when it was stored.
  virtual Result<bool> ReplacePassword(const Context& ctx, std::int64_t id, std::string_view current_hash,
                                       std::string_view new_hash) const = 0;
};

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<db::Database> db);

}  // namespace lorvane::repository
