#pragma once

#include <memory>

#include "http/router.hpp"

namespace lorvane::jwt {
class TokenSigner;
}

namespace lorvane::middleware {

// Requires a bearer token that tokens validates and stores the caller's
// "userID", "username" and "role" on the request.
http::Middleware AuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens);
// Reads a bearer token when one is sent and valid, like AuthMiddleware, but
// never answers: without a valid token the caller simply stays anonymous.
http::Middleware OptionalAuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens);
// After AuthMiddleware: requires the role "admin".
http::Middleware AdminMiddleware();

}  // namespace lorvane::middleware
