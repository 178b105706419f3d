/*
 * Builds the request middlewares for bearer tokens. Authenticate checks the signature with
 * TokenSigner, hashes the token, asks SessionService whether it still stands, and only then stores
 * the caller on the request. AuthMiddleware answers refusals itself, OptionalAuthMiddleware
 * ignores them, and LogoutMiddleware checks only the signature. AdminMiddleware reads the "role"
 * that AuthMiddleware stores, so it must run after it.
 */
#include "middleware/auth.hpp"

#include <limits>

#include "response/response.hpp"
#include "service/session_service.hpp"
#include "utils/jwt.hpp"

namespace lorvane::middleware {

namespace {

// The token of the Authorization header. The prefix is optional: a bare
// token is accepted as well.
std::string_view TokenOf(std::string_view header) {
  constexpr std::string_view kBearer = "Bearer ";
  // Only the exact text "Bearer " with one space is stripped; "bearer abc" is handed on whole.
  return header.substr(0, kBearer.size()) == kBearer ? header.substr(kBearer.size()) : header;
}

void StoreCaller(http::Request& req, const jwt::Claims& claims, std::string token_hash) {
  req.Set("userID", claims.UserID);
  req.Set("username", claims.Username);
  req.Set("tokenHash", std::move(token_hash));
  // A token without an expiry never lapses; its logout is kept for good.
  req.Set("tokenExpiresAt", claims.ExpiresAt.value_or(std::numeric_limits<std::int64_t>::max()));
}

// Validates the token and asks whether it still stands; on success stores
// the caller on the request. An Unauthorized error refuses the token; any
// other error is a failed read.
Result<void> Authenticate(const jwt::TokenSigner& tokens, const service::SessionService& sessions,
                          http::Request& req, std::string_view header) {
  std::string_view token = TokenOf(header);
  // Any validation failure becomes Unauthorized, whatever its cause.
  auto claims = tokens.Validate(token);
  if (!claims) return Unauthorized("Invalid token");
  // The hash is of the token without its prefix, the value both Check and the logout use.
  std::string hash = jwt::TokenHash(token);
  auto caller = sessions.Check(req.Ctx(), *claims, hash);
  // Check's error passes through unchanged, so the middleware can tell a refusal from a failed
  // read.
  if (!caller) return caller.error();
  // Nothing is stored until Check succeeds, so a refused token leaves the request anonymous.
  StoreCaller(req, *claims, std::move(hash));
  // The role comes from the session check, not from the token's claims.
  req.Set("role", std::move(caller->role));
  return {};
}

}  // namespace

http::Middleware AuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens,
                                std::shared_ptr<const service::SessionService> sessions) {
  return
      [tokens = std::move(tokens), sessions = std::move(sessions)](http::Request& req, http::Response& res) {
        std::string_view header = req.Header("Authorization");
        if (header.empty()) {
          response::Error(res, 401, "Authorization header required");
          return false;
        }
        auto authenticated = Authenticate(*tokens, *sessions, req, header);
        if (authenticated) return true;
        // A refusal always gets the fixed "Invalid token" text; other kinds are answered by
        // response::Fail.
        if (authenticated.error().kind == ErrorKind::Unauthorized) {
          response::Error(res, 401, "Invalid token");
        } else {
          response::Fail(res, authenticated.error());
        }
        return false;
      };
}

http::Middleware OptionalAuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens,
                                        std::shared_ptr<const service::SessionService> sessions) {
  return [tokens = std::move(tokens), sessions = std::move(sessions)](http::Request& req, http::Response&) {
    if (std::string_view header = req.Header("Authorization"); !header.empty())
      (void)Authenticate(*tokens, *sessions, req, header);
    return true;
  };
}

// There is no SessionService here, so this path reads no database.
http::Middleware LogoutMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens) {
  return [tokens = std::move(tokens)](http::Request& req, http::Response& res) {
    std::string_view header = req.Header("Authorization");
    if (header.empty()) {
      response::Error(res, 401, "Authorization header required");
      return false;
    }
    std::string_view token = TokenOf(header);
    auto claims = tokens->Validate(token);
    if (!claims) {
      response::Error(res, 401, "Invalid token");
      return false;
    }
    // No "role" is stored, so AdminMiddleware placed after this stage would refuse.
    StoreCaller(req, *claims, jwt::TokenHash(token));
    return true;
  };
}

http::Middleware AdminMiddleware() {
  return [](http::Request& req, http::Response& res) {
    // Only the exact text "admin" passes.
    if (req.GetText("role") == "admin") return true;
    response::Error(res, 403, "Admin access required");
    return false;
  };
}

}  // namespace lorvane::middleware
