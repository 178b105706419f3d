// What a token is worth after a logout, a password change or reset, or a
// change of role, over HTTP against the real server and database.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "repository/session_repository.hpp"
#include "support/submission_test.hpp"
#include "utils/jwt.hpp"
#include "utils/password.hpp"
#include "utils/reset_code.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

constexpr const char* kInvalidToken = R"({"message":"Invalid token","data":null})";

class Sessions : public lorvane::testing::SubmissionTest {
 protected:
  // alice (id 1, a@x.io) signs in with "secret1".
  void SetUp() override {
    SubmissionTest::SetUp();
    static const std::string hash = *password::HashPassword("secret1");
    Exec("UPDATE users SET password = ? WHERE id = 1", {hash});
  }
  // A fresh token from a login, as a front end would hold it.
  std::string Login(const std::string& password = "secret1") {
    auto res = PostJson("/auth/login", boost::json::serialize(boost::json::object{
                                           {"username_or_email", "alice"}, {"password", password}}));
    EXPECT_EQ(res.status, 200) << res.body;
    auto v = Json(res);
    return v.is_object() && v.as_object().contains("JWT token") ? std::string(v.at("JWT token").as_string())
                                                                : "";
  }
  // A token of alice's for one device. Tokens of one account issued in the
  // same second are the same text, so devices differ by the name they carry.
  static std::string Token(const std::string& device) {
    return *jwt::TokenSigner(lorvane::testing::kTestSecret).Generate(1, device, "user");
  }
  int Profile(const std::string& token) { return Get("/users/profile", Bearer(token)).status; }
  test::HttpResponse ChangePassword(const std::string& token, const std::string& code,
                                    const std::string& to = "newpass1") {
    return PostJson("/users/profile/new_passward",
                    boost::json::serialize(boost::json::object{
                        {"name", "alice"}, {"email", "a@x.io"}, {"new_passward", to}, {"code", code}}),
                    Bearer(token));
  }
  std::string StoredHash() { return Texts("SELECT password FROM users WHERE username = 'alice'").at(0); }
};

TEST_F(Sessions, LogoutEndsOnlyThatToken) {
  std::string phone = Token("phone"), laptop = Login();
  auto out = Send("POST", "/users/logout", "", Bearer(phone));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"message":"Logout successful"})");
  auto refused = Get("/users/profile", Bearer(phone));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, kInvalidToken);
  EXPECT_EQ(Profile(laptop), 200);
  // Logging out again still succeeds, and still ends nothing else.
  auto again = Send("POST", "/users/logout", "", Bearer(phone));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, R"({"message":"Logout successful"})");
  EXPECT_EQ(Profile(laptop), 200);
  // Only the hash of the token is stored, with the token's expiry.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM revoked_tokens"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM revoked_tokens WHERE token_hash = UNHEX('" + jwt::TokenHash(phone) +
                  "') AND expires_at > UNIX_TIMESTAMP() + 86000"),
            1);
}

TEST_F(Sessions, ExpiredLogoutsAreDeletedByLaterOnes) {
  // Past their expiry: the tokens they ended are refused by their "exp" anyway.
  for (int i = 0; i < 150; ++i) {
    Exec("INSERT INTO revoked_tokens VALUES (UNHEX(SHA2(?, 256)), UNIX_TIMESTAMP() - 10)",
         {std::to_string(i)});
  }
  ASSERT_EQ(Send("POST", "/users/logout", "", Bearer(Token("phone"))).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM revoked_tokens"), 150 - repository::kRevokedPurgeBatch + 1);
  ASSERT_EQ(Send("POST", "/users/logout", "", Bearer(Token("laptop"))).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM revoked_tokens"), 2);
}

TEST_F(Sessions, AWrongCodeChangesNothing) {
  std::string token = Login();
  std::string before = StoredHash();
  for (const char* code : {"1", "secret2", "", "9999999999.abc"}) {
    SCOPED_TRACE(code);
    auto res = ChangePassword(token, code);
    if (std::string_view(code).empty()) {
      EXPECT_EQ(res.status, 400);  // the code is required
      continue;
    }
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, R"({"message":"invalid code","data":null})");
  }
  EXPECT_EQ(StoredHash(), before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE password_changed_at IS NULL"), 1);
  EXPECT_EQ(Profile(token), 200);
}

// The code is the current password or a reset code; either way the token
// that made the change goes on, every older one is refused, and a login
// afterwards (in the same second, too) gets a token that works.
TEST_F(Sessions, APasswordChangeEndsEveryOtherOlderToken) {
  struct Case {
    const char* what;
    bool reset_code;
  };
  for (const Case c : {Case{"current password", false}, Case{"reset code", true}}) {
    SCOPED_TRACE(c.what);
    static const std::string secret1 = *password::HashPassword("secret1");
    Exec("UPDATE users SET password = ?, password_changed_at = NULL, password_token_hash = NULL", {secret1});
    std::string changer = Token("phone"), other = Token("laptop");
    std::string code = c.reset_code ? *reset_code::Issue(lorvane::testing::kTestSecret, 1, StoredHash(),
                                                         reset_code::Clock::now())
                                    : "secret1";
    auto changed = ChangePassword(changer, code);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(Json(changed).at("message"), "Password updated successfully");
    EXPECT_EQ(Profile(changer), 200);
    EXPECT_EQ(Get("/users/profile", Bearer(other)).body, kInvalidToken);
    std::string fresh = Login("newpass1");
    EXPECT_EQ(Profile(fresh), 200);
    EXPECT_EQ(Profile(other), 401);
  }
}

TEST_F(Sessions, AResetEndsEveryToken) {
  std::string a = Token("phone"), b = Login();
  std::string code =
      *reset_code::Issue(lorvane::testing::kTestSecret, 1, StoredHash(), reset_code::Clock::now());
  auto reset =
      PostJson("/auth/forgot-password",
               R"({"email":"a@x.io","new_password":"newpass1","certify_password":")" + code + R"("})");
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(Profile(a), 401);
  EXPECT_EQ(Profile(b), 401);
  EXPECT_EQ(Profile(Login("newpass1")), 200);
}

TEST_F(Sessions, ADemotedAdministratorIsRefusedAtOnce) {
  Exec("UPDATE users SET role = 'admin'");
  std::string token = Login();
  EXPECT_EQ(Get("/admin/pending", Bearer(token)).status, 200);
  Exec("UPDATE users SET role = 'user'");
  auto refused = Get("/admin/pending", Bearer(token));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"message":"Admin access required","data":null})");
  // And the other way round: a token issued as a user serves a new administrator.
  Exec("UPDATE users SET role = 'admin'");
  EXPECT_EQ(Get("/admin/pending", Bearer(token)).status, 200);
}

// The state of a token that cannot be read is the server's failure: 500, not
// a refused token that would sign the front end out.
TEST_F(Sessions, AFailedReadOfTheTokenStateIs500) {
  std::string token = Login();
  HideTable("revoked_tokens");
  auto res = Get("/users/profile", Bearer(token));
  EXPECT_EQ(res.status, 500) << res.body;
  std::string message(Json(res).at("message").as_string());
  EXPECT_EQ(message.rfind("failed to check token: ", 0), 0u) << message;
}

}  // namespace
