#include <gtest/gtest.h>

#include "http/router.hpp"
#include "middleware/auth.hpp"
#include "middleware/cors.hpp"
#include "utils/jwt.hpp"

namespace lorvane {
namespace {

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
    router_.Use(middleware::CORS());
    auto users = router_.Group("/users");
    users.Use(middleware::AuthMiddleware(signer_));
    users.GET("/me", [](http::Request& req, http::Response& res) {
      res.Send(200, "text/plain",
               std::to_string(req.UserID()) + " " + std::string(req.GetText("username")) + " " +
                   std::string(req.GetText("role")));
    });
    auto admin = router_.Group("/admin");
    admin.Use(middleware::AuthMiddleware(signer_)).Use(middleware::AdminMiddleware());
    admin.GET("/pending", [](http::Request&, http::Response& res) { res.Send(200, "text/plain", "ok"); });
    router_.Handle("GET", "/public/:id",
                   [](http::Request& req, http::Response& res) {
                     res.Send(200, "text/plain", std::to_string(req.UserID()));
                   },
                   {middleware::OptionalAuthMiddleware(signer_)});
  }
  std::shared_ptr<const jwt::TokenSigner> signer_ = std::make_shared<jwt::TokenSigner>("middleware-secret");
  http::Router router_;
};

TEST_F(Middleware, AuthorizationHeaderForms) {
  std::string token = *signer_->Generate(42, "ann", "user");
  struct Case {
    std::string header;
    unsigned status;
    std::string body;
  };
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
  EXPECT_EQ(Serve(router_, "GET", "/admin/pending").status, 401u);
}

TEST_F(Middleware, OptionalAuthNeverRefuses) {
  EXPECT_EQ(Serve(router_, "GET", "/public/1").body, "0");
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
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
    EXPECT_EQ(res.Header("Access-Control-Allow-Methods"), "POST, OPTIONS, GET, PUT, DELETE");
    EXPECT_EQ(res.Header("Access-Control-Expose-Headers"), "Content-Length, Content-Type");
    EXPECT_EQ(res.Header("Access-Control-Allow-Headers"),
              "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
              "Cache-Control, X-Requested-With");
  }
  // A preflight to any path, known or not, is answered by CORS itself.
  for (const char* path : {"/x", "/nowhere/at/all"}) {
    auto res = Serve(router, "OPTIONS", path, {{"Origin", "http://127.0.0.1:3001"}});
    EXPECT_EQ(res.status, 204u) << path;
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "http://127.0.0.1:3001");
  }
}

}  // namespace
}  // namespace lorvane
