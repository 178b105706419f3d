#pragma once

#include "http/router.hpp"

namespace lorvane::middleware {

// Requires a valid bearer token and stores the caller's "userID", "username"
// and "role" on the request.
http::Middleware AuthMiddleware();
// Reads a bearer token when one is sent and valid, like AuthMiddleware, but
// never answers: without a valid token the caller simply stays anonymous.
http::Middleware OptionalAuthMiddleware();
// After AuthMiddleware: requires the role "admin".
http::Middleware AdminMiddleware();

}  // namespace lorvane::middleware
