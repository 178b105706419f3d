/*
 * Tests the authentication, admin and CORS middleware by sending requests through a real Router.
 * The fixture installs CORS on the whole router, puts /users behind AuthMiddleware, puts /admin
 * behind AuthMiddleware then AdminMiddleware, and guards one public route with
 * OptionalAuthMiddleware. FakeSessions plays the account state the middleware consults after a
 * token verifies: current roles, one account whose check fails, and a set of logged-out token
 * hashes. Together they show that the account's answer decides the caller's role and whether the
 * token still stands, and how each refusal maps to a status and message.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "http/router.hpp"
#include "middleware/auth.hpp"
#include "middleware/cors.hpp"
#include "service/session_service.hpp"
#include "utils/jwt.hpp"

namespace lorvane {
namespace {

// The accounts' current roles by id; user 13's state cannot be read, and
// tokens whose hash is in `ended` have logged out.
class FakeSessions final : public service::SessionService {
 public:
  Result<service::Caller> Check(const Context&, const jwt::Claims& claims,
                                std::string_view token_hash) const override {
    // The order matters: the read failure for user 13 comes first, then the logged-out check, then
    // the role lookup. An unknown id gets an empty role rather than an error.
    if (claims.UserID == 13)
      return Error{"failed to check token: connection lost", 2013, ErrorKind::Unavailable};
    if (ended.count(std::string(token_hash))) return Unauthorized("token no longer valid");
    auto role = roles.find(claims.UserID);
    return service::Caller{role == roles.end() ? "" : role->second};
  }
  // Logging out is accepted and does nothing here.
  Result<void> Logout(const Context&, std::string_view, std::int64_t) const override { return {}; }

  // Users 1 and 9 hold the user role and user 2 holds admin.
  std::map<std::int64_t, std::string> roles = {{42, "user"}, {1, "user"}, {2, "admin"}, {9, "user"}};
  std::set<std::string> ended;
};

// Sends a request with an empty body through the router and returns whatever the middleware and
// handler wrote.
http::Response Serve(const http::Router& router, const std::string& method, const std::string& target,
                     http::Values headers = {}) {
  http::Request req(method, target, std::move(headers), "");
  http::Response res;
  router.Serve(req, res);
  return res;
}

class Middleware : public ::testing::Test {
 protected:
  Middleware() {
    // CORS is registered on the router before any group, so its headers are present even on
    // refusals from later middleware.
    router_.Use(middleware::CORS());
    auto users = router_.Group("/users");
    users.Use(middleware::AuthMiddleware(signer_, sessions_));
    // Echoes the id, username and role left on the request by the auth middleware.
    users.GET("/me", [](http::Request& req, http::Response& res) {
      res.Send(200, "text/plain",
               std::to_string(req.UserID()) + " " + std::string(req.GetText("username")) + " " +
                   std::string(req.GetText("role")));
    });
    auto admin = router_.Group("/admin");
    // AuthMiddleware runs before AdminMiddleware, so the admin check sees the role that the
    // session check assigned.
    admin.Use(middleware::AuthMiddleware(signer_, sessions_)).Use(middleware::AdminMiddleware());
    admin.GET("/pending", [](http::Request&, http::Response& res) { res.Send(200, "text/plain", "ok"); });
    router_.Handle("GET", "/public/:id",
                   [](http::Request& req, http::Response& res) {
                     res.Send(200, "text/plain", std::to_string(req.UserID()));
                   },
                   {middleware::OptionalAuthMiddleware(signer_, sessions_)});
  }
  // Both objects are shared with the middleware. The fixture keeps its own handles so a test can
  // add ended tokens after the routes are built.
  std::shared_ptr<const jwt::TokenSigner> signer_ = std::make_shared<jwt::TokenSigner>("middleware-secret");
  std::shared_ptr<FakeSessions> sessions_ = std::make_shared<FakeSessions>();
  http::Router router_;
};

TEST_F(Middleware, AuthorizationHeaderForms) {
  std::string token = *signer_->Generate(42, "ann", "user");
  struct Case {
    std::string header;
    unsigned status;
    std::string body;
  };
  // The "Bearer " prefix is case-sensitive and allows exactly one space, and a bare token is
  // accepted. A missing header gets its own message, while every other failure reads "Invalid
  // token".
  const Case cases[] = {
      {"", 401, R"({"message":"Authorization header required","data":null})"},
      {"Bearer " + token, 200, "42 ann user"},
      {token, 200, "42 ann user"},  // the prefix is optional
      {"bearer " + token, 401, R"({"message":"Invalid token","data":null})"},
      {"Bearer  " + token, 401, R"({"message":"Invalid token","data":null})"},
      {"Bearer " + token + "x", 401, R"({"message":"Invalid token","data":null})"},
      {"Bearer " + *jwt::TokenSigner("other").Generate(42, "ann", "user"), 401,
       R"({"message":"Invalid token","data":null})"},
  };
  for (const auto& c : cases) {
    http::Values headers;
    // An empty case means no header is sent at all, not a header with an empty value.
    if (!c.header.empty()) headers.emplace_back("Authorization", c.header);
    auto res = Serve(router_, "GET", "/users/me", headers);
    EXPECT_EQ(res.status, c.status) << c.header;
    EXPECT_EQ(res.body, c.body) << c.header;
  }
}

TEST_F(Middleware, RefusalsStillCarryCorsHeaders) {
  auto res = Serve(router_, "GET", "/users/me", {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(res.status, 401u);
  EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "http://localhost:3000");
  EXPECT_EQ(res.Header("Access-Control-Allow-Credentials"), "true");
}

TEST_F(Middleware, AdminRoutesNeedTheAdminRole) {
  auto user = Serve(router_, "GET", "/admin/pending",
                    {{"Authorization", "Bearer " + *signer_->Generate(1, "u", "user")}});
  EXPECT_EQ(user.status, 403u);
  EXPECT_EQ(user.body, R"({"message":"Admin access required","data":null})");
  auto admin = Serve(router_, "GET", "/admin/pending",
                     {{"Authorization", "Bearer " + *signer_->Generate(2, "a", "admin")}});
  EXPECT_EQ(admin.status, 200u);
  // Without a token the request stops at AuthMiddleware with 401, before the admin check can
  // answer 403.
  EXPECT_EQ(Serve(router_, "GET", "/admin/pending").status, 401u);
}

// The token's claims say who the caller is; the account's current state
// says whether the token still stands and which role it has.
TEST_F(Middleware, TokensAreCheckedAgainstTheAccount) {
  std::string ended = *signer_->Generate(42, "ann", "user");
  // Ends the session by the token's hash, which is the value Check receives.
  sessions_->ended.insert(jwt::TokenHash(ended));
  struct Case {
    std::string token;
    std::string path;
    unsigned status;
    std::string body;
  };
  // A failed account read becomes 500 with its message, while a logged-out token looks like any
  // invalid one. A missing account's empty role fails the admin check.
  const Case cases[] = {
      // logged out: refused as any invalid token
      {ended, "/users/me", 401, R"({"message":"Invalid token","data":null})"},
      // a failed read is the server's failure, not the caller's
      {*signer_->Generate(13, "x", "user"), "/users/me", 500,
       R"({"message":"failed to check token: connection lost","data":null})"},
      // the role is the account's, not the token's
      {*signer_->Generate(2, "was", "user"), "/users/me", 200, "2 was admin"},
      {*signer_->Generate(1, "demoted", "admin"), "/admin/pending", 403,
       R"({"message":"Admin access required","data":null})"},
      // an account that no longer exists has no role
      {*signer_->Generate(77, "gone", "admin"), "/admin/pending", 403,
       R"({"message":"Admin access required","data":null})"},
  };
  for (const auto& c : cases) {
    auto res = Serve(router_, "GET", c.path, {{"Authorization", "Bearer " + c.token}});
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.body);
  }
  // A token that no longer stands leaves an optional reader anonymous.
  EXPECT_EQ(Serve(router_, "GET", "/public/1", {{"Authorization", "Bearer " + ended}}).body, "0");
  EXPECT_EQ(
      Serve(router_, "GET", "/public/1", {{"Authorization", "Bearer " + *signer_->Generate(13, "x", "user")}})
          .body,
      "0");
}

TEST_F(Middleware, OptionalAuthNeverRefuses) {
  EXPECT_EQ(Serve(router_, "GET", "/public/1").body, "0");
  // An unverifiable token is ignored rather than refused, and only a token that verifies and
  // stands sets the id.
  EXPECT_EQ(Serve(router_, "GET", "/public/1", {{"Authorization", "Bearer junk"}}).body, "0");
  auto res =
      Serve(router_, "GET", "/public/1", {{"Authorization", "Bearer " + *signer_->Generate(9, "n", "user")}});
  EXPECT_EQ(res.status, 200u);
  EXPECT_EQ(res.body, "9");
}

TEST(Cors, OriginsAndPreflight) {
  http::Router router;
  router.Use(middleware::CORS());
  router.Handle("GET", "/x", [](http::Request&, http::Response& res) { res.Send(200, "text/plain", "x"); });
  struct Case {
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:3000", true},  {"http://localhost:3001", true},   {"http://127.0.0.1:3000", true},
      {"http://127.0.0.1:3001", true},  {"http://localhost:3000/", false}, {"https://localhost:3000", false},
      {"http://localhost:3002", false}, {"HTTP://LOCALHOST:3000", false},  {"", false},
  };
  for (const auto& c : cases) {
    http::Values headers;
    if (!c.origin.empty()) headers.emplace_back("Origin", c.origin);
    auto res = Serve(router, "GET", "/x", headers);
    EXPECT_EQ(res.status, 200u);
    // A refused origin still gets a 200 response and the other CORS headers, only with an empty
    // Allow-Origin.
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
    EXPECT_EQ(res.Header("Access-Control-Allow-Methods"), "POST, OPTIONS, GET, PUT, DELETE");
    EXPECT_EQ(res.Header("Access-Control-Expose-Headers"),
              "Content-Length, Content-Type, ETag, Retry-After, X-RateLimit-Limit, X-RateLimit-Remaining, "
              "X-RateLimit-Reset, X-Request-Id");
    EXPECT_EQ(res.Header("Access-Control-Allow-Headers"),
              "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
              "Cache-Control, X-Requested-With");
  }
  // A preflight to any path, known or not, is answered by CORS itself.
  for (const char* path : {"/x", "/nowhere/at/all"}) {
    // Preflight is answered with 204 and an empty body even for a path with no route.
    auto res = Serve(router, "OPTIONS", path, {{"Origin", "http://127.0.0.1:3001"}});
    EXPECT_EQ(res.status, 204u) << path;
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "http://127.0.0.1:3001");
  }
}

}  // namespace
}  // namespace lorvane
