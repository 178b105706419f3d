#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/user_service.hpp"

namespace lorvane::handler {

// The caller's own account; every route sits behind AuthMiddleware.
class UserHandler final {
 public:
  explicit UserHandler(std::shared_ptr<service::UserService> service) : userService_(std::move(service)) {}

  void Logout(http::Request& req, http::Response& res) const;
  void GetProfile(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<service::UserService> userService_;
};

std::shared_ptr<UserHandler> NewUserHandler(std::shared_ptr<service::UserService> service);

}  // namespace lorvane::handler
