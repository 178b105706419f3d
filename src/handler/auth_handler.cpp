#include "handler/auth_handler.hpp"

#include <boost/json/object.hpp>

#include "http/binding.hpp"
#include "response/response.hpp"
#include "utils/log.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

namespace {

// Registration and login answer with a fresh token under "JWT token".
void SendToken(const jwt::TokenSigner& tokens, http::Response& res, const model::User& user,
               std::string_view message) {
  auto token = tokens.Generate(user.ID, user.Username, user.Role);
  if (!token) return Error(res, 500, "Failed to generate token");
  Success(res, boost::json::object{{"JWT token", *token}, {"message", message}});
}

}  // namespace

void AuthHandler::Register(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::RegisterRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto user = authService_->Register(req.Ctx(), *body);
  if (!user) return Error(res, 400, user.error().message);
  SendToken(*tokens_, res, *user, "Registration successful");
}

void AuthHandler::Login(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::LoginRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  log::Printf("Login attempt: username_or_email={}", log::Printable(body->UsernameOrEmail));
  auto user = authService_->Login(req.Ctx(), *body);
  if (!user) {
    log::Printf("Login error: {}", user.error().message);
    return Error(res, 401, user.error().message);
  }
  SendToken(*tokens_, res, *user, "1");
}

void AuthHandler::ForgotPassword(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ForgotPasswordRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto done = authService_->ForgotPassword(req.Ctx(), body->Email, body->NewPassword, body->CertifyPassword);
  if (!done) return Error(res, 400, done.error().message);
  Success(res, boost::json::object{{"message", "Password reset successful"}});
}

std::shared_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<service::AuthService> service,
                                            std::shared_ptr<const jwt::TokenSigner> tokens) {
  return std::make_shared<AuthHandler>(std::move(service), std::move(tokens));
}

}  // namespace lorvane::handler
