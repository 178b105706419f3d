/*
 * Answers the account routes for the signed-in caller: each method binds the body or path values
 * it needs, calls the user or session service with the caller's id, and either fails with the
 * service's error or renders the result through render_accounts. The three account changes share
 * UserChanged and the three list routes share AnswerLists, so each reply shape is produced in one
 * place.
 */
#include "handler/user_handler.hpp"

#include "handler/common.hpp"
#include "handler/render_accounts.hpp"
#include "http/binding.hpp"
#include "model/moderation.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

using response::Fail;
using response::Render;

namespace {

// The three account changes answer the changed record under "user".
void UserChanged(http::Response& res, const Result<model::User>& user, std::string_view message) {
  // A failed result answers with its own error; the message is written only on success.
  if (!user) return Fail(res, user.error());
  Render(res, [&](json::Out& out) { render::UserChanged(out, message, *user); });
}

// One template serves both ByKind list types; overload resolution on render::Lists picks the
// bookmark or own-item shape.
template <class Lists>
void AnswerLists(http::Response& res, const Result<Lists>& lists) {
  if (!lists) return Fail(res, lists.error());
  Render(res, [&](json::Out& out) { render::Lists(out, *lists); });
}

}  // namespace

// Ends the caller's token (AuthMiddleware stored its hash and expiry); the
// account's other tokens stay valid.
void UserHandler::Logout(http::Request& req, http::Response& res) const {
  // The expiry is used only when it was stored as an int64; a missing or differently typed value
  // is passed on as 0.
  const http::ScopedValue* expires = req.Get("tokenExpiresAt");
  const std::int64_t* expires_at = expires ? std::get_if<std::int64_t>(expires) : nullptr;
  auto ended = sessions_->Logout(req.Ctx(), req.GetText("tokenHash"), expires_at ? *expires_at : 0);
  if (!ended) return Fail(res, ended.error());
  Render(res, [](json::Out& out) { render::Message(out, "Logout successful"); });
}

void UserHandler::GetProfile(http::Request& req, http::Response& res) const {
  auto user = userService_->GetProfile(req.Ctx(), req.UserID());
  if (!user) return Fail(res, user.error());
  Render(res, [&](json::Out& out) { render::User(out, *user); });
}

void UserHandler::UpdateProfile(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::UpdateProfileRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  UserChanged(res, userService_->UpdateProfile(req.Ctx(), req.UserID(), *body),
              "Profile updated successfully");
}

void UserHandler::UpdateEmail(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::UpdateEmailRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  // Name, password, new address and code are forwarded in that order; a binding failure stops
  // before the service sees any of them.
  UserChanged(res,
              userService_->UpdateEmail(req.Ctx(), req.UserID(), body->Name, body->Password, body->NewEmail,
                                        body->Code),
              "Email updated successfully");
}

void UserHandler::UpdatePassword(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::UpdatePasswordRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  // The hash of the token that made this request is passed along with the new password, so the
  // service knows which session asked for the change.
  UserChanged(res,
              userService_->UpdatePassword(req.Ctx(), req.UserID(), body->Name, body->Email,
                                           body->NewPassword, body->Code, req.GetText("tokenHash")),
              "Password updated successfully");
}

void UserHandler::GetCollection(http::Request& req, http::Response& res) const {
  AnswerLists(res, userService_->GetCollection(req.Ctx(), req.UserID()));
}

void UserHandler::DeleteCollection(http::Request& req, http::Response& res) const {
  // The id must parse as a strict integer before the service is called, while the type is passed
  // on as given; e.g. a non-numeric id is refused with "Invalid resource ID".
  auto id = StrictInteger(req.Param("resourceId"));
  if (!id) return Fail(res, InvalidInput("Invalid resource ID"));
  AnswerLists(res, userService_->DeleteCollection(req.Ctx(), req.UserID(), req.Param("resourceType"), *id));
}

void UserHandler::GetStatus(http::Request& req, http::Response& res) const {
  AnswerLists(res, userService_->GetStatus(req.Ctx(), req.UserID()));
}

void UserHandler::GetSummit(http::Request& req, http::Response& res) const {
  AnswerLists(res, userService_->GetSummit(req.Ctx(), req.UserID()));
}

void UserHandler::UpdateResourceStatus(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::StatusChangeRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  // Here type and id both go to the service as raw path strings, unlike DeleteCollection, which
  // checks the id first.
  auto change = userService_->UpdateResourceStatus(req.Ctx(), req.UserID(), req.Param("resourceType"),
                                                   req.Param("resourceId"), body->Action, body->State);
  if (!change) return Fail(res, change.error());
  Render(res, [&](json::Out& out) { render::StatusChange(out, *change); });
}

std::shared_ptr<UserHandler> NewUserHandler(std::shared_ptr<service::UserService> service,
                                            std::shared_ptr<const service::SessionService> sessions) {
  return std::make_shared<UserHandler>(std::move(service), std::move(sessions));
}

}  // namespace lorvane::handler
