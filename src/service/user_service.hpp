#pragma once

#include <memory>
#include <optional>

#include "model/user.hpp"
#include "repository/user_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The caller's own account.
class UserService {
 public:
  virtual ~UserService() = default;
  virtual Result<std::optional<model::User>> GetProfile(const Context& ctx, std::int64_t user_id) const = 0;
};

std::shared_ptr<UserService> NewUserService(std::shared_ptr<repository::UserRepository> userRepo);

}  // namespace lorvane::service
