#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/auth_service.hpp"
#include "utils/jwt.hpp"

namespace lorvane::handler {

class AuthHandler final {
 public:
  // tokens signs the token that registration and login answer with.
  AuthHandler(std::shared_ptr<service::AuthService> service, std::shared_ptr<const jwt::TokenSigner> tokens)
      : authService_(std::move(service)), tokens_(std::move(tokens)) {}

  void Register(http::Request& req, http::Response& res) const;
  void Login(http::Request& req, http::Response& res) const;
  void ForgotPassword(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<service::AuthService> authService_;
  std::shared_ptr<const jwt::TokenSigner> tokens_;
};

std::shared_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<service::AuthService> service,
                                            std::shared_ptr<const jwt::TokenSigner> tokens);

}  // namespace lorvane::handler
