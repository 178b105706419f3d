#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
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
  // Records the change's second (unix seconds) and the hash of the token that
  // made it (empty for a reset), which older tokens are then refused by.
  virtual Result<bool> ReplacePassword(const Context& ctx, std::int64_t id, std::string_view current_hash,
                                       std::string_view new_hash, std::int64_t changed_at,
                                       std::string_view changer_token_hash) const = 0;

  // Profile settings. No test of the changed rows: an id that matches no
  // account is not an error.
  // Writes nickname, avatar, description and face photo, and updated_at.
  virtual Result<void> Update(const Context& ctx, const model::User& user) const = 0;
  virtual Result<void> UpdateEmail(const Context& ctx, std::int64_t id, std::string_view email) const = 0;
  // For the operator command that makes administrators.
  virtual Result<void> SetRole(const Context& ctx, std::int64_t id, std::string_view role) const = 0;

  // The caller's bookmarks of one kind, newest first, each with a summary
  // of its item; empty when there are none.
  virtual Result<std::vector<model::BookmarkedItem>> GetCollections(const Context& ctx, std::int64_t user_id,
                                                                    const kind::Kind& kind) const = 0;
  // Removes one bookmark of the kind word as sent and, when one was removed,
  // lowers the item's bookmark counter, both in one transaction.
  virtual Result<void> DeleteCollection(const Context& ctx, std::int64_t user_id, std::string_view kind_word,
                                        std::int64_t item_id) const = 0;

  // The submitter's own items of a kind, newest first.
  virtual Result<std::vector<model::OwnItem>> GetUserSubmissions(const Context& ctx, std::int64_t user_id,
                                                                 const kind::Kind& kind) const = 0;
  // The same, only those still pending; none for a kind without a tracked
  // status.
  virtual Result<std::vector<model::OwnItem>> GetUserPendingItems(const Context& ctx, std::int64_t user_id,
                                                                  const kind::Kind& kind) const = 0;
  // None when the user may change the item's status: the tool's submitter
  // or one of the project's authors. "resource not found" when the item or
  // its owner cannot be read.
  virtual Result<void> GetResourceStatus(const Context& ctx, const kind::Kind& kind, std::string_view item_id,
                                         std::int64_t user_id) const = 0;
  virtual Result<std::string> GetResourceOldStatus(const Context& ctx, const kind::Kind& kind,
                                                   std::string_view item_id) const = 0;
  // Whether the word equals "approved" under the database's collation
  // (letter case and trailing spaces do not count).
  virtual Result<bool> IsApprovedStatus(const Context& ctx, std::string_view status) const = 0;
  virtual Result<void> LogStatusChange(const Context& ctx, const kind::Kind& kind, std::string_view item_id,
                                       std::string_view old_status, std::string_view new_status,
                                       std::int64_t operator_id) const = 0;
};

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<db::Database> db);

}  // namespace lorvane::repository
