#pragma once

#include <memory>

#include "http/router.hpp"

namespace lorvane::jwt {
class TokenSigner;
}
namespace lorvane::service {
class SessionService;
}

namespace lorvane::middleware {

// Requires a bearer token that tokens validates and that still stands
// (sessions: not logged out, not older than the account's last password
// change), and stores the caller's "userID" and "username" from the token,
// the account's current "role", and "tokenHash" and "tokenExpiresAt" for the
// logout. One database read per request; a failed read answers 500.
http::Middleware AuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens,
                                std::shared_ptr<const service::SessionService> sessions);
// Reads a bearer token when one is sent and stands, like AuthMiddleware, but
// never answers: otherwise the caller simply stays anonymous.
http::Middleware OptionalAuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens,
                                        std::shared_ptr<const service::SessionService> sessions);
// For the logout alone: requires a validly signed token, like AuthMiddleware,
// but not that it still stands, so that logging out twice (or after a
// password change) still succeeds. Stores the same values but "role".
http::Middleware LogoutMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens);
// After AuthMiddleware: requires the account's current role to be "admin".
http::Middleware AdminMiddleware();

}  // namespace lorvane::middleware
