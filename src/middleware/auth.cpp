#include "middleware/auth.hpp"

#include "response/response.hpp"
#include "utils/jwt.hpp"

namespace lorvane::middleware {

namespace {

// Validates the Authorization header's token and stores the caller on the
// request; false when the token is not valid.
bool Authenticate(const jwt::TokenSigner& tokens, http::Request& req, std::string_view header) {
  // The prefix is optional: a bare token is accepted as well.
  constexpr std::string_view kBearer = "Bearer ";
  std::string_view token =
      header.substr(0, kBearer.size()) == kBearer ? header.substr(kBearer.size()) : header;
  auto claims = tokens.Validate(token);
  if (!claims) return false;
  req.Set("userID", claims->UserID);
  req.Set("username", claims->Username);
  req.Set("role", claims->Role);
  return true;
}

}  // namespace

http::Middleware AuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens) {
  return [tokens = std::move(tokens)](http::Request& req, http::Response& res) {
    std::string_view header = req.Header("Authorization");
    if (header.empty()) {
      response::Error(res, 401, "Authorization header required");
      return false;
    }
    if (!Authenticate(*tokens, req, header)) {
      response::Error(res, 401, "Invalid token");
      return false;
    }
    return true;
  };
}

http::Middleware OptionalAuthMiddleware(std::shared_ptr<const jwt::TokenSigner> tokens) {
  return [tokens = std::move(tokens)](http::Request& req, http::Response&) {
    if (std::string_view header = req.Header("Authorization"); !header.empty())
      Authenticate(*tokens, req, header);
    return true;
  };
}

http::Middleware AdminMiddleware() {
  return [](http::Request& req, http::Response& res) {
    if (req.GetText("role") == "admin") return true;
    response::Error(res, 403, "Admin access required");
    return false;
  };
}

}  // namespace lorvane::middleware
