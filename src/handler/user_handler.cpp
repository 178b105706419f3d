#include "handler/user_handler.hpp"

#include <boost/json/object.hpp>

#include "response/response.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

// Tokens are not tracked on the server, so there is nothing to end here.
void UserHandler::Logout(http::Request&, http::Response& res) const {
  Success(res, boost::json::object{{"message", "Logout successful"}});
}

void UserHandler::GetProfile(http::Request& req, http::Response& res) const {
  auto user = userService_->GetProfile(req.Ctx(), req.UserID());
  if (!user || !*user) return Error(res, 404, "User not found");
  Success(res, model::ToJSON(**user));
}

std::shared_ptr<UserHandler> NewUserHandler(std::shared_ptr<service::UserService> service) {
  return std::make_shared<UserHandler>(std::move(service));
}

}  // namespace lorvane::handler
