#include "handler/auth_handler.hpp"

#include "handler/common.hpp"
#include "handler/render_accounts.hpp"
#include "http/binding.hpp"
#include "response/response.hpp"
#include "utils/log.hpp"
#include "utils/strings.hpp"

namespace lorvane::handler {

using response::Fail;
using response::Render;

namespace {

// Registration and login answer with a fresh token under "JWT token".
void SendToken(const jwt::TokenSigner& tokens, http::Response& res, const model::User& user,
               std::string_view message) {
  auto token = tokens.Generate(user.ID, user.Username, user.Role);
  if (!token) return Fail(res, Error{"Failed to generate token"});
  Render(res, [&](json::Out& out) { render::Token(out, *token, message); });
}

}  // namespace

// Every failure of the service is invalid input (400).
void AuthHandler::Register(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::RegisterRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  auto user = authService_->Register(req.Ctx(), *body);
  if (!user) return Fail(res, user.error());
  SendToken(*tokens_, res, *user, "Registration successful");
}

// Every failure of the service refuses the login (401).
void AuthHandler::Login(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::LoginRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  log::Printf("Login attempt: username_or_email={}", log::Printable(body->UsernameOrEmail));
  // Refused logins count against the account they name, in short windows,
  // so that guessing its password is slow and nobody keeps its owner out
  // for long. The name is keyed as the database compares it, case aside.
  std::string account = ToLowerAscii(Trim(body->UsernameOrEmail, " "));
  if (!failedLogins_->Limit().Off()) {
    if (auto seen = failedLogins_->Peek(account); !seen.allowed) return response::TooManyRequests(res, seen);
  }
  auto user = authService_->Login(req.Ctx(), *body);
  if (!user) {
    log::Printf("Login error: {}", user.error().message);
    if (!failedLogins_->Limit().Off() && service::IsLoginRefusal(user.error())) {
      (void)failedLogins_->Hit(account);
    }
    return Fail(res, user.error());
  }
  SendToken(*tokens_, res, *user, "1");
}

void AuthHandler::ForgotPassword(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ForgotPasswordRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  auto done = authService_->ForgotPassword(req.Ctx(), body->Email, body->NewPassword, body->CertifyPassword);
  if (!done) return Fail(res, done.error());
  Render(res, [](json::Out& out) { render::Message(out, "Password reset successful"); });
}

std::shared_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<service::AuthService> service,
                                            std::shared_ptr<const jwt::TokenSigner> tokens,
                                            std::shared_ptr<RateLimiter> failedLogins) {
  return std::make_shared<AuthHandler>(std::move(service), std::move(tokens), std::move(failedLogins));
}

}  // namespace lorvane::handler
