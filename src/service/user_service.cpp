#include "service/user_service.hpp"

namespace lorvane::service {

namespace {

class userService final : public UserService {
 public:
  explicit userService(std::shared_ptr<repository::UserRepository> userRepo)
      : userRepo_(std::move(userRepo)) {}

  Result<std::optional<model::User>> GetProfile(const Context& ctx, std::int64_t user_id) const override {
    return userRepo_->GetByID(ctx, user_id);
  }

 private:
  std::shared_ptr<repository::UserRepository> userRepo_;
};

}  // namespace

std::shared_ptr<UserService> NewUserService(std::shared_ptr<repository::UserRepository> userRepo) {
  return std::make_shared<userService>(std::move(userRepo));
}

}  // namespace lorvane::service
