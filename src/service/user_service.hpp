#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "model/user.hpp"
#include "repository/project_repository.hpp"
#include "repository/tool_repository.hpp"
#include "repository/user_repository.hpp"
#include "utils/context.hpp"
#include "utils/password.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The caller's own account, bookmarks and submitted items.
class UserService {
 public:
  virtual ~UserService() = default;
  virtual Result<std::optional<model::User>> GetProfile(const Context& ctx, std::int64_t user_id) const = 0;
  virtual Result<model::User> UpdateEmail(const Context& ctx, std::int64_t user_id, std::string_view name,
                                          std::string_view password, std::string_view new_email,
                                          std::string_view code) const = 0;
  virtual Result<model::User> UpdatePassword(const Context& ctx, std::int64_t user_id, std::string_view name,
                                             std::string_view email, std::string_view new_password,
                                             std::string_view code) const = 0;
  virtual Result<model::User> UpdateProfile(const Context& ctx, std::int64_t user_id,
                                            const model::UpdateProfileRequest& req) const = 0;

  // {"message", "tools", "teaches", "resources"}: the bookmarks by kind.
  virtual Result<boost::json::object> GetCollection(const Context& ctx, std::int64_t user_id) const = 0;
  // Removes one bookmark and answers the list as it is afterwards.
  virtual Result<boost::json::object> DeleteCollection(const Context& ctx, std::int64_t user_id,
                                                       std::string_view kind, std::int64_t item_id) const = 0;

  // The caller's pending items and all submitted items, by kind.
  virtual Result<boost::json::object> GetStatus(const Context& ctx, std::int64_t user_id) const = 0;
  virtual Result<boost::json::object> GetSummit(const Context& ctx, std::int64_t user_id) const = 0;
  // The submitter's own status change of a tool or project; "approved" stays
  // the administrators' verdict.
  virtual Result<boost::json::object> UpdateResourceStatus(const Context& ctx, std::int64_t user_id,
                                                           std::string_view kind, std::string_view item_id,
                                                           std::string_view action,
                                                           std::string_view state) const = 0;
};

// hasher hashes and checks the account's password.
std::shared_ptr<UserService> NewUserService(std::shared_ptr<repository::UserRepository> userRepo,
                                            std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<repository::ProjectRepository> projectRepo,
                                            std::shared_ptr<const password::Hasher> hasher);

}  // namespace lorvane::service
