/*
 * Declares the handler of the caller's own account, bookmark and submitted-item routes. It holds
 * two shared services: the user service for profile, list and status work, and the session service
 * that only Logout uses. The methods are const and keep no state between requests.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/session_service.hpp"
#include "service/user_service.hpp"

namespace lorvane::handler {

// The caller's own account, bookmarks and submitted items; every route sits
// behind AuthMiddleware.
class UserHandler final {
 public:
  UserHandler(std::shared_ptr<service::UserService> service,
              std::shared_ptr<const service::SessionService> sessions)
      : userService_(std::move(service)), sessions_(std::move(sessions)) {}

  void Logout(http::Request& req, http::Response& res) const;
  void GetProfile(http::Request& req, http::Response& res) const;
  void UpdateProfile(http::Request& req, http::Response& res) const;
  void UpdateEmail(http::Request& req, http::Response& res) const;
  void UpdatePassword(http::Request& req, http::Response& res) const;

  void GetCollection(http::Request& req, http::Response& res) const;
  void DeleteCollection(http::Request& req, http::Response& res) const;

  void GetStatus(http::Request& req, http::Response& res) const;
  void GetSummit(http::Request& req, http::Response& res) const;
  void UpdateResourceStatus(http::Request& req, http::Response& res) const;

 private:
  // Used by every route except Logout.
  std::shared_ptr<service::UserService> userService_;
  // Held as const and reached only from Logout.
  std::shared_ptr<const service::SessionService> sessions_;
};

std::shared_ptr<UserHandler> NewUserHandler(std::shared_ptr<service::UserService> service,
                                            std::shared_ptr<const service::SessionService> sessions);

}  // namespace lorvane::handler
