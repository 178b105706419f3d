#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/auth_service.hpp"

namespace lorvane::handler {

class AuthHandler final {
 public:
  explicit AuthHandler(std::shared_ptr<service::AuthService> service) : authService_(std::move(service)) {}

  void Register(http::Request& req, http::Response& res) const;
  void Login(http::Request& req, http::Response& res) const;
  void ForgotPassword(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<service::AuthService> authService_;
};

std::shared_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<service::AuthService> service);

}  // namespace lorvane::handler
