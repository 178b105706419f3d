#include "handler/user_handler.hpp"

#include <boost/json/object.hpp>

#include "http/binding.hpp"
#include "model/moderation.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"
#include "utils/strings.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

namespace {

// The three account changes answer the changed record under "user".
void UserReply(http::Response& res, std::string_view message, const model::User& user) {
  Success(res, json::Record::Map().Add("message", message).Add("user", model::ToJSON(user)));
}

}  // namespace

// Tokens are not tracked on the server, so there is nothing to end here.
void UserHandler::Logout(http::Request&, http::Response& res) const {
  Success(res, boost::json::object{{"message", "Logout successful"}});
}

void UserHandler::GetProfile(http::Request& req, http::Response& res) const {
  auto user = userService_->GetProfile(req.Ctx(), req.UserID());
  if (!user || !*user) return Error(res, 404, "User not found");
  Success(res, model::ToJSON(**user));
}

void UserHandler::UpdateProfile(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::UpdateProfileRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto user = userService_->UpdateProfile(req.Ctx(), req.UserID(), *body);
  if (!user) return Error(res, 500, user.error().message);
  UserReply(res, "Profile updated successfully", *user);
}

void UserHandler::UpdateEmail(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::UpdateEmailRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto user = userService_->UpdateEmail(req.Ctx(), req.UserID(), body->Name, body->Password, body->NewEmail,
                                        body->Code);
  if (!user) return Error(res, 500, user.error().message);
  UserReply(res, "Email updated successfully", *user);
}

void UserHandler::UpdatePassword(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::UpdatePasswordRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto user = userService_->UpdatePassword(req.Ctx(), req.UserID(), body->Name, body->Email,
                                           body->NewPassword, body->Code);
  if (!user) return Error(res, 500, user.error().message);
  UserReply(res, "Password updated successfully", *user);
}

void UserHandler::GetCollection(http::Request& req, http::Response& res) const {
  auto list = userService_->GetCollection(req.Ctx(), req.UserID());
  if (!list) return Error(res, 500, list.error().message);
  Success(res, *list);
}

void UserHandler::DeleteCollection(http::Request& req, http::Response& res) const {
  auto id = StrictInteger(req.Param("resourceId"));
  if (!id) return Error(res, 400, "Invalid resource ID");
  auto list = userService_->DeleteCollection(req.Ctx(), req.UserID(), req.Param("resourceType"), *id);
  if (!list) return Error(res, 500, list.error().message);
  Success(res, *list);
}

void UserHandler::GetStatus(http::Request& req, http::Response& res) const {
  auto items = userService_->GetStatus(req.Ctx(), req.UserID());
  if (!items) return Error(res, 500, items.error().message);
  Success(res, *items);
}

void UserHandler::GetSummit(http::Request& req, http::Response& res) const {
  auto items = userService_->GetSummit(req.Ctx(), req.UserID());
  if (!items) return Error(res, 500, items.error().message);
  Success(res, *items);
}

void UserHandler::UpdateResourceStatus(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::StatusChangeRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto change = userService_->UpdateResourceStatus(req.Ctx(), req.UserID(), req.Param("resourceType"),
                                                   req.Param("resourceId"), body->Action, body->State);
  if (!change) return Error(res, 500, change.error().message);
  Success(res, *change);
}

std::shared_ptr<UserHandler> NewUserHandler(std::shared_ptr<service::UserService> service) {
  return std::make_shared<UserHandler>(std::move(service));
}

}  // namespace lorvane::handler
