// Profile and account settings over HTTP: the profile update, the e-mail and
// password changes with their exact comparisons, as one table of cases.

#include <gtest/gtest.h>

#include "support/submission_test.hpp"
#include "utils/password.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// The password of alice in every case.
constexpr const char* kPassword = "secret1";

// One request and everything expected from it; caller is the account id placed in the token.
struct Case {
  std::string name;
  std::string target;
  std::string body;
  std::int64_t caller;  // 42 is an account that does not exist
  // The expected HTTP status and the expected "message" field of the JSON answer.
  int status;
  std::string message;
  // The account row afterwards: nickname|avatar|description|face_photo|email.
  std::string row;
};

class ProfileSettings : public lorvane::testing::SubmissionTest {
 protected:
  // Resets the tables and inserts alice (id 1, fixed timestamps) and bob (id 2). Every case calls
  // it, so no case sees another's changes. The fixed updated_at lets a case detect that an update
  // moved it.
  void Seed() {
    // Hashed once per process and reused by every Seed, since hashing is slow and the result is
    // the same each time.
    static const std::string hash = *password::HashPassword(kPassword);
    ASSERT_TRUE(lorvane::testing::ResetTables(Db()));
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, avatar, description, face_photo, role, "
        "created_at, updated_at) VALUES (1, 'alice', 'alice', 'a@x.io', ?, '/a.png', 'hi', '/f.png', 'user', "
        "'2026-01-01 00:00:00', '2026-01-01 00:00:00'), (2, 'bob', 'bob', 'b@x.io', 'h', NULL, NULL, NULL, "
        "'user', NOW(), NOW())",
        {hash});
  }
  std::string Row() {
    // CONCAT_WS skips NULL arguments, so avatar goes through COALESCE: a NULL avatar shows as NULL
    // and does not shift the later fields left.
    auto t = Texts(
        "SELECT CONCAT_WS('|', nickname, COALESCE(avatar, 'NULL'), description, face_photo, email) FROM "
        "users "
        "WHERE id = 1");
    // An empty string when the row is gone, so the comparison fails instead of the index going out
    // of range.
    return t.empty() ? "" : t[0];
  }
};

constexpr const char* kUnchanged = "alice|/a.png|hi|/f.png|a@x.io";

TEST_F(ProfileSettings, Table) {
  // 73 bytes, one over bcrypt's 72-byte limit.
  const std::string long_password(73, 'p');
  // "empty body" shows the avatar rule: a missing avatar becomes an empty string, while the other
  // missing fields keep their values. In the password cases, the code field must equal the current
  // password. "address in other case" sends code "1" and still gets "invalid username or email",
  // so the name and address are checked before the code. The field must be new_passward as
  // spelled; a body with new_password instead is refused with 400.
  const std::vector<Case> cases = {
      // Profile: only the avatar is always replaced.
      {"nickname only", "/users/update", R"({"nickname":"Ally"})", 1, 200, "Profile updated successfully",
       "Ally||hi|/f.png|a@x.io"},
      {"empty body", "/users/update", "{}", 1, 200, "Profile updated successfully",
       "alice||hi|/f.png|a@x.io"},
      {"every field", "/users/update",
       R"({"nickname":"A","avatar":"/b.png","description":"new","face_photo":"/g.png"})", 1, 200,
       "Profile updated successfully", "A|/b.png|new|/g.png|a@x.io"},
      {"profile not JSON", "/users/update", "{nope", 1, 400, "Invalid request data", kUnchanged},
      {"profile of a gone account", "/users/update", R"({"nickname":"x"})", 42, 500, "user not found",
       kUnchanged},
      // E-mail: exact user name, password, free address.
      {"email changed", "/users/profile/new_email",
       R"({"name":"alice","password":"secret1","new_email":"new@x.io","code":"1"})", 1, 200,
       "Email updated successfully", "alice|/a.png|hi|/f.png|new@x.io"},
      {"name in other case", "/users/profile/new_email",
       R"({"name":"Alice","password":"secret1","new_email":"new@x.io","code":"1"})", 1, 500,
       "invalid username", kUnchanged},
      {"wrong password", "/users/profile/new_email",
       R"({"name":"alice","password":"secret2","new_email":"new@x.io","code":"1"})", 1, 500,
       "invalid password", kUnchanged},
      {"own address", "/users/profile/new_email",
       R"({"name":"alice","password":"secret1","new_email":"a@x.io","code":"1"})", 1, 500,
       "email already exists", kUnchanged},
      {"another's address", "/users/profile/new_email",
       R"({"name":"alice","password":"secret1","new_email":"b@x.io","code":"1"})", 1, 500,
       "email already exists", kUnchanged},
      {"email without code", "/users/profile/new_email",
       R"({"name":"alice","password":"secret1","new_email":"new@x.io"})", 1, 400, "Invalid request data",
       kUnchanged},
      {"email of a gone account", "/users/profile/new_email",
       R"({"name":"alice","password":"secret1","new_email":"new@x.io","code":"1"})", 42, 500,
       "user not found", kUnchanged},
      // Password: exact user name and address; no length rule but bcrypt's.
      {"one-character password", "/users/profile/new_passward",
       R"({"name":"alice","email":"a@x.io","new_passward":"z","code":"secret1"})", 1, 200,
       "Password updated successfully", kUnchanged},
      {"code not the password", "/users/profile/new_passward",
       R"({"name":"alice","email":"a@x.io","new_passward":"z","code":"1"})", 1, 500, "invalid code",
       kUnchanged},
      {"address in other case", "/users/profile/new_passward",
       R"({"name":"alice","email":"A@x.io","new_passward":"z","code":"1"})", 1, 500,
       "invalid username or email", kUnchanged},
      {"name differs", "/users/profile/new_passward",
       R"({"name":"bob","email":"a@x.io","new_passward":"z","code":"1"})", 1, 500,
       "invalid username or email", kUnchanged},
      {"password over 72 bytes", "/users/profile/new_passward",
       R"({"name":"alice","email":"a@x.io","new_passward":")" + long_password + R"(","code":"secret1"})", 1,
       500, "bcrypt: password length exceeds 72 bytes", kUnchanged},
      {"reset's field name", "/users/profile/new_passward",
       R"({"name":"alice","email":"a@x.io","new_password":"z","code":"1"})", 1, 400, "Invalid request data",
       kUnchanged},
      {"password of a gone account", "/users/profile/new_passward",
       R"({"name":"alice","email":"a@x.io","new_passward":"z","code":"1"})", 42, 500, "user not found",
       kUnchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    // With caller 42 the token is valid but names an account that does not exist.
    auto h = Auth(c.caller, "alice");
    h.emplace_back("Content-Type", "application/json");
    auto res = Send("POST", c.target, c.body, h);
    EXPECT_EQ(res.status, c.status) << res.body;
    auto v = Json(res);
    EXPECT_EQ(v.at("message"), c.message.c_str());
    EXPECT_EQ(Row(), c.row);
    // Only one case changes the password. Every other case, failures included, must leave secret1
    // working.
    bool changed_password = c.name == "one-character password";
    auto hash = Texts("SELECT password FROM users WHERE id = 1");
    ASSERT_EQ(hash.size(), 1u);
    EXPECT_EQ(password::CheckPasswordHash(changed_password ? "z" : kPassword, hash[0]), true);
    // Failed cases answer no user record, so there is nothing more to check.
    if (c.status != 200) continue;
    // The changed record, without its password, with the updated_at read before the change.
    const auto& user = v.at("user").as_object();
    EXPECT_FALSE(user.contains("password"));
    EXPECT_EQ(user.at("id"), 1);
    EXPECT_EQ(user.at("username"), "alice");
    // The first 19 characters are the seconds-precision timestamp in T form. They still show the
    // seed time even though the row has changed.
    EXPECT_EQ(std::string(user.at("updated_at").as_string()).substr(0, 19), "2026-01-01T00:00:00");
    // The stored row does have a later updated_at, so the answer and the table differ on purpose.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE id = 1 AND updated_at > '2026-01-01 00:00:00'"), 1);
  }
}

// Logging out twice answers 200 both times and ends that token only
// (sessions_test has the rest).
TEST_F(ProfileSettings, LogoutEndsTheToken) {
  Seed();
  auto token = Auth();
  for (int i = 0; i < 2; ++i) {
    auto res = Send("POST", "/users/logout", "", token);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"message":"Logout successful"})");
  }
  // The ended token is refused.
  EXPECT_EQ(Get("/users/profile", token).status, 401);
  // A new token for the same account id works, so logout ended the token and not the account.
  EXPECT_EQ(Get("/users/profile", Auth(1, "alice2")).status, 200);
}

// Only a missing account is "User not found" (404, in accounts_test): a read
// that fails is a fault of the server, answered 500 with the database's text.
TEST_F(ProfileSettings, AFailedProfileReadIsNotAMissingAccount) {
  Seed();
  // The users table becomes unreachable, so the profile read fails with a database error and not
  // with a missing row.
  HideTable("users");
  auto res = Get("/users/profile", Auth());
  EXPECT_EQ(res.status, 500) << res.body;
  std::string message(Json(res).at("message").as_string());
  // The table's name in the message shows that the database's own error text is passed through.
  EXPECT_NE(message.find("users"), std::string::npos) << message;
  EXPECT_NE(message, "User not found");
}

}  // namespace
