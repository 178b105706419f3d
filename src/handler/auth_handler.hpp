/*
 * Declares the handler for registration, login and password reset. It holds the auth service, the
 * token signer and the failed-login limiter, and shares ownership of each with whoever created it;
 * NewAuthHandler builds one from the three.
 */
#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/auth_service.hpp"
#include "utils/jwt.hpp"
#include "utils/rate_limiter.hpp"

namespace lorvane::handler {

class AuthHandler final {
 public:
  // tokens signs the token that registration and login answer with;
  // failedLogins counts refused logins per target account.
  AuthHandler(std::shared_ptr<service::AuthService> service, std::shared_ptr<const jwt::TokenSigner> tokens,
              std::shared_ptr<RateLimiter> failedLogins)
      : authService_(std::move(service)),
        tokens_(std::move(tokens)),
        failedLogins_(std::move(failedLogins)) {}

  // Each reads its body from req and writes either the reply or the failure to res.
  void Register(http::Request& req, http::Response& res) const;
  void Login(http::Request& req, http::Response& res) const;
  void ForgotPassword(http::Request& req, http::Response& res) const;

 private:
  // The three are shared pointers, so one limiter and one signer can serve several handlers at
  // once.
  std::shared_ptr<service::AuthService> authService_;
  std::shared_ptr<const jwt::TokenSigner> tokens_;
  std::shared_ptr<RateLimiter> failedLogins_;
};

std::shared_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<service::AuthService> service,
                                            std::shared_ptr<const jwt::TokenSigner> tokens,
                                            std::shared_ptr<RateLimiter> failedLogins);

}  // namespace lorvane::handler
