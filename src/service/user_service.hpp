#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/user.hpp"
#include "repository/moderation.hpp"
#include "repository/user_repository.hpp"
#include "utils/context.hpp"
#include "utils/password.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The caller's own account, bookmarks and submitted items.
class UserService {
 public:
  virtual ~UserService() = default;
  // The caller's account; NotFound "User not found" when there is none.
  virtual Result<model::User> GetProfile(const Context& ctx, std::int64_t user_id) const = 0;
  virtual Result<model::User> UpdateEmail(const Context& ctx, std::int64_t user_id, std::string_view name,
                                          std::string_view password, std::string_view new_email,
                                          std::string_view code) const = 0;
  // code must be the account's current password or a valid reset code.
  // Tokens issued before the change are refused from then on, except the
  // one that made it (token_hash, jwt::TokenHash).
  virtual Result<model::User> UpdatePassword(const Context& ctx, std::int64_t user_id, std::string_view name,
                                             std::string_view email, std::string_view new_password,
                                             std::string_view code, std::string_view token_hash) const = 0;
  virtual Result<model::User> UpdateProfile(const Context& ctx, std::int64_t user_id,
                                            const model::UpdateProfileRequest& req) const = 0;

  // The bookmarks by kind; never fails: a kind whose read fails is absent.
  virtual Result<model::ByKind<model::BookmarkedItem>> GetCollection(const Context& ctx,
                                                                     std::int64_t user_id) const = 0;
  // Removes one bookmark of the kind word as sent and answers the list as
  // it is afterwards.
  virtual Result<model::ByKind<model::BookmarkedItem>> DeleteCollection(const Context& ctx,
                                                                        std::int64_t user_id,
                                                                        std::string_view kind_word,
                                                                        std::int64_t item_id) const = 0;

  // The caller's pending items and all submitted items, by kind.
  virtual Result<model::ByKind<model::OwnItem>> GetStatus(const Context& ctx, std::int64_t user_id) const = 0;
  virtual Result<model::ByKind<model::OwnItem>> GetSummit(const Context& ctx, std::int64_t user_id) const = 0;
  // The submitter's own status change of a tool or project; "approved" stays
  // the administrators' verdict.
  virtual Result<model::StatusChanged> UpdateResourceStatus(const Context& ctx, std::int64_t user_id,
                                                            std::string_view kind_word,
                                                            std::string_view item_id, std::string_view action,
                                                            std::string_view state) const = 0;
};

// hasher hashes and checks the account's password; reset_secret checks
// reset codes (as AuthService does).
std::shared_ptr<UserService> NewUserService(std::shared_ptr<repository::UserRepository> userRepo,
                                            std::shared_ptr<repository::ModerationRepository> moderationRepo,
                                            std::shared_ptr<const password::Hasher> hasher,
                                            std::string reset_secret);

}  // namespace lorvane::service
