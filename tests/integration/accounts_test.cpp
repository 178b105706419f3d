// Registration, login, password reset and the protected profile routes, over
// HTTP against the real server and database.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <ctime>
#include <latch>
#include <thread>
#include <vector>

#include "support/test_app.hpp"
#include "utils/jwt.hpp"
#include "utils/reset_code.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// Times in replies carry the local offset; run this binary in a zone that has
// one so that the offset shows.
const bool kZoneSet = [] {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  // The lambda runs during static initialisation, so the zone is set before any test or server
  // thread formats a time.
  return true;
}();

class Accounts : public lorvane::testing::AppTest {
 protected:
  // The body carries email_password and certify_password too: the refusals test shows that a body
  // without them is rejected.
  test::HttpResponse Register(const std::string& username, const std::string& email,
                              const std::string& password) {
    boost::json::object body{{"username", username},
                             {"email", email},
                             {"password", password},
                             {"email_password", "x"},
                             {"certify_password", "y"}};
    return PostJson("/auth/register", boost::json::serialize(body));
  }
  test::HttpResponse Login(const std::string& id, const std::string& password) {
    return PostJson("/auth/login", boost::json::serialize(boost::json::object{{"username_or_email", id},
                                                                              {"password", password}}));
  }
  // Returns an empty string instead of throwing, so a failed reply shows up in the following
  // assertions rather than aborting the test.
  std::string TokenOf(const test::HttpResponse& res) {
    auto v = Json(res);
    if (!v.is_object() || !v.as_object().contains("JWT token")) return "";
    return std::string(v.at("JWT token").as_string());
  }
  // The stored id and password hash of an account.
  std::pair<std::int64_t, std::string> Account(const std::string& email) {
    auto row =
        Db().QueryRow(Context::Background(), "SELECT id, password FROM users WHERE email = ?", {email});
    std::pair<std::int64_t, std::string> out;
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function that has a value to
    // return.
    EXPECT_TRUE(row && *row);
    if (row && *row) {
      EXPECT_TRUE((*row)->Scan(out.first, out.second));
    }
    return out;
  }
  // Issuing at now minus `age` ages the code. At 31 minutes, its expiry (issue time plus 30
  // minutes) already lies one minute in the past.
  std::string Code(const std::string& email, std::chrono::minutes age = std::chrono::minutes(0)) {
    auto [id, hash] = Account(email);
    // Signed with the test secret the server also uses, so the server accepts the code as its own.
    return *reset_code::Issue(lorvane::testing::kTestSecret, id, hash, reset_code::Clock::now() - age);
  }
  // The reset code travels in the certify_password field.
  test::HttpResponse Forgot(const std::string& email, const std::string& password, const std::string& code) {
    return PostJson("/auth/forgot-password",
                    boost::json::serialize(boost::json::object{
                        {"email", email}, {"new_password", password}, {"certify_password", code}}));
  }
};

TEST_F(Accounts, RegisterIssuesATokenAndStoresTheAccount) {
  auto res = Register("alice", "alice@example.com", "secret1");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
  // "JWT token" sorts before "message".
  EXPECT_EQ(res.body.rfind("{\"JWT token\":\"", 0), 0u) << res.body;
  EXPECT_EQ(Json(res).at("message"), "Registration successful");

  auto claims = jwt::TokenSigner(lorvane::testing::kTestSecret).Validate(TokenOf(res));
  ASSERT_TRUE(claims) << claims.error().message;
  EXPECT_EQ(claims->Username, "alice");
  EXPECT_EQ(claims->Role, "user");

  auto row = Db().QueryRow(
      Context::Background(),
      "SELECT id, nickname, role, password, avatar, created_at FROM users WHERE username = 'alice'");
  ASSERT_TRUE(row && *row);
  std::int64_t id = 0;
  std::string nickname, role, hash, avatar;
  DateTime created;
  ASSERT_TRUE((*row)->Scan(id, nickname, role, hash, avatar, created));
  EXPECT_EQ(claims->UserID, id);
  EXPECT_EQ(nickname, "alice");
  EXPECT_EQ(role, "user");
  // The prefix names bcrypt variant 2b at cost 10, matching kBcryptCost.
  EXPECT_EQ(hash.substr(0, 7), "$2b$10$");
  EXPECT_EQ(avatar, "");
}

TEST_F(Accounts, RegisterRefusals) {
  ASSERT_EQ(Register("alice", "alice@example.com", "secret1").status, 200);
  struct Case {
    std::string body;
    std::string message;
  };
  auto body = [](const std::string& user, const std::string& email, const std::string& pw) {
    return boost::json::serialize(boost::json::object{{"username", user},
                                                      {"email", email},
                                                      {"password", pw},
                                                      {"email_password", "x"},
                                                      {"certify_password", "y"}});
  };
  const Case cases[] = {
      {body("alice", "other@example.com", "secret1"), "username already exists"},
      {body("bob", "ALICE@example.com", "secret1"), "email already exists"},
      {body("bob", "bob@example.com", "five5"), "Invalid request data"},
      {body("bob", "not-an-email", "secret1"), "Invalid request data"},
      {body("bob", "bob@example.com", std::string(73, 'p')), "bcrypt: password length exceeds 72 bytes"},
      {R"({"username":"bob","email":"bob@example.com","password":"secret1"})", "Invalid request data"},
      {R"({"username":"bob","email":"bob@example.com","password":123456,"email_password":"x","certify_password":"y"})",
       "Invalid request data"},
      {"", "Invalid request data"},
  };
  for (const auto& c : cases) {
    auto res = PostJson("/auth/register", c.body);
    EXPECT_EQ(res.status, 400) << c.body;
    // Each refusal has the same shape: message first, data null.
    EXPECT_EQ(res.body, R"({"message":")" + c.message + R"(","data":null})") << c.body;
  }
  auto count = Db().QueryRow(Context::Background(), "SELECT COUNT(*) FROM users");
  std::int64_t n = 0;
  ASSERT_TRUE(count && *count && (*count)->Scan(n));
  // Only the first registration stored an account.
  EXPECT_EQ(n, 1);
  // Six characters of any script meet the length rule; 72 bytes are fine.
  EXPECT_EQ(Register("chen", "chen@example.com", "密码密码密码").status, 200);
  EXPECT_EQ(Register("dora", "dora@example.com", std::string(72, 'p')).status, 200);
}

TEST_F(Accounts, LoginByNameEmailOrNicknameIgnoringCase) {
  ASSERT_EQ(Register("Alice", "alice@example.com", "secret1").status, 200);
  ASSERT_EQ(Register("bob", "bob@example.com", "secret2").status, 200);
  ASSERT_TRUE(
      Db().Exec(Context::Background(), "UPDATE users SET nickname = 'Wonder' WHERE username = 'bob'"));

  // Username and email match regardless of case, and the token carries the name as stored.
  for (const char* id : {"Alice", "alice", "ALICE@EXAMPLE.COM"}) {
    auto res = Login(id, "secret1");
    ASSERT_EQ(res.status, 200) << id << " " << res.body;
    EXPECT_EQ(Json(res).at("message"), "1");
    EXPECT_EQ(jwt::TokenSigner(lorvane::testing::kTestSecret).Validate(TokenOf(res))->Username, "Alice");
  }
  // A nickname stored as 'Wonder' matches the lowercase login.
  auto by_nickname = Login("wonder", "secret2");
  ASSERT_EQ(by_nickname.status, 200) << by_nickname.body;
  EXPECT_EQ(jwt::TokenSigner(lorvane::testing::kTestSecret).Validate(TokenOf(by_nickname))->Username, "bob");

  // Only the body is checked here. The wrong-password status is shown as 401 in the reset test.
  EXPECT_EQ(Login("alice", "wrong-password").body, R"({"message":"密码错误，请重新输入","data":null})");
  auto unknown = Login("nobody", "secret1");
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.body, R"({"message":"用户不存在，请检查用户名、昵称或邮箱是否正确","data":null})");
  // A login body without a password is refused as bad input.
  EXPECT_EQ(PostJson("/auth/login", R"({"username_or_email":"alice"})").status, 400);
}

TEST_F(Accounts, AUserNameThatIsAnotherAccountsNicknameWinsAtLogin) {
  ASSERT_EQ(Register("bob", "bob@example.com", "secret2").status, 200);
  ASSERT_TRUE(Db().Exec(Context::Background(), "UPDATE users SET nickname = 'carol' WHERE username = 'bob'"));
  ASSERT_EQ(Register("carol", "carol@example.com", "secret3").status, 200);
  // "carol" is both carol's username and bob's nickname. carol's password succeeding shows the
  // username match is the one used.
  auto res = Login("carol", "secret3");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(jwt::TokenSigner(lorvane::testing::kTestSecret).Validate(TokenOf(res))->Username, "carol");
}

TEST_F(Accounts, PasswordResetNeedsAFreshCodeOfThatAccount) {
  ASSERT_EQ(Register("alice", "alice@example.com", "secret1").status, 200);
  ASSERT_EQ(Register("bob", "bob@example.com", "secret2").status, 200);
  const std::string invalid = R"({"message":"invalid certification code","data":null})";

  // Refusals change nothing.
  auto before = Account("alice@example.com").second;
  // Expired, issued for another account, malformed (no dot) and unknown-email requests are each
  // refused.
  EXPECT_EQ(Forgot("alice@example.com", "newpass1", Code("alice@example.com", std::chrono::minutes(31))).body,
            invalid);
  EXPECT_EQ(Forgot("alice@example.com", "newpass1", Code("bob@example.com")).body, invalid);
  EXPECT_EQ(Forgot("alice@example.com", "newpass1", "1234").body, invalid);
  auto unknown = Forgot("nobody@example.com", "newpass1", Code("alice@example.com"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, R"({"message":"user not found","data":null})");
  // None of those refusals touched the stored hash.
  EXPECT_EQ(Account("alice@example.com").second, before);

  std::string code = Code("alice@example.com");
  auto reset = Forgot("alice@example.com", "newpass1", code);
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.body, R"({"message":"Password reset successful"})");
  EXPECT_EQ(Login("alice", "newpass1").status, 200);
  // The old password now fails with 401.
  EXPECT_EQ(Login("alice", "secret1").status, 401);
  // The code was bound to the old hash: it works once.
  EXPECT_EQ(Forgot("alice@example.com", "again123", code).body, invalid);
  EXPECT_EQ(Login("alice", "newpass1").status, 200);
}

TEST_F(Accounts, AResetCodeUsedByConcurrentRequestsWorksOnce) {
  ASSERT_EQ(Register("alice", "alice@example.com", "secret1").status, 200);
  std::string code = Code("alice@example.com");
  constexpr int kRequests = 6;
  std::vector<test::HttpResponse> replies(kRequests);
  std::latch start(kRequests);
  std::vector<std::thread> clients;
  for (int i = 0; i < kRequests; ++i) {
    clients.emplace_back([&, i] {
      start.arrive_and_wait();  // all at once, so each reads the old hash
      try {
        // Each request hashes a password; on a loaded machine six of them
        // queue for a while.
        test::HttpConnection client(Port(), std::chrono::seconds(120));
        replies[i] = client.Send({.method = "POST",
                                  .target = "/auth/forgot-password",
                                  .headers = {{"Content-Type", "application/json"}},
                                  .body = boost::json::serialize(
                                      boost::json::object{{"email", "alice@example.com"},
                                                          {"new_password", "newpass" + std::to_string(i)},
                                                          {"certify_password", code}})});
      } catch (const std::exception& e) {
        // The exception text lands in the body, so a failed expectation below prints it.
        replies[i].body = e.what();
      }
    });
  }
  for (auto& client : clients) client.join();

  // Each non-winning request was refused because the winner's new hash no longer matches the
  // code's MAC.
  int winner = -1;
  for (int i = 0; i < kRequests; ++i) {
    if (replies[i].status == 200) {
      EXPECT_EQ(winner, -1) << "a second request was answered 200";
      winner = i;
    } else {
      EXPECT_EQ(replies[i].status, 400) << replies[i].body;
      EXPECT_EQ(replies[i].body, R"({"message":"invalid certification code","data":null})");
    }
  }
  ASSERT_NE(winner, -1);
  // The stored password is the winner's, and only the winner's.
  for (int i = 0; i < kRequests; ++i) {
    // Each losing password must fail, proving no losing request overwrote the winner's hash after
    // it.
    EXPECT_EQ(Login("alice", "newpass" + std::to_string(i)).status, i == winner ? 200 : 401) << i;
  }
}

TEST_F(Accounts, ProfileThroughTheRealMiddleware) {
  auto reg = Register("alice", "alice@example.com", "secret1");
  std::string token = TokenOf(reg);
  // Bearer builds the Authorization header from the registration token.
  auto res = Get("/users/profile", Bearer(token));
  ASSERT_EQ(res.status, 200) << res.body;
  // No field or value of the reply may contain the word password.
  EXPECT_EQ(res.body.find("password"), std::string::npos);

  // No WHERE clause is needed: alice is the only account.
  auto row = Db().QueryRow(Context::Background(), "SELECT id, created_at, updated_at FROM users");
  std::int64_t id = 0;
  DateTime created, updated;
  ASSERT_TRUE(row && *row && (*row)->Scan(id, created, updated));
  // Fields in the record's order; times as RFC 3339 with the local offset.
  std::string want = R"({"id":)" + std::to_string(id) +
                     R"(,"username":"alice","nickname":"alice","email":"alice@example.com","avatar":"",)"
                     R"("description":"","face_photo":"","role":"user","created_at":")" +
                     FormatRFC3339(created) + R"(","updated_at":")" + FormatRFC3339(updated) + R"("})";
  EXPECT_EQ(res.body, want);
  // The first 19 characters are the date and seconds, so the offset follows directly. Under
  // Asia/Shanghai it is +08:00.
  EXPECT_EQ(FormatRFC3339(created).substr(19), "+08:00");

  // A valid token whose account is gone.
  std::string orphan = *jwt::TokenSigner(lorvane::testing::kTestSecret).Generate(id + 100, "ghost", "user");
  auto gone = Get("/users/profile", Bearer(orphan));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"message":"User not found","data":null})");
  // Without a token the middleware answers 401 before any lookup.
  EXPECT_EQ(Get("/users/profile").status, 401);

  // Logging out answers 200 twice, and ends the token.
  for (int i = 0; i < 2; ++i) {
    // A second logout of the same token still answers 200.
    auto out = Send("POST", "/users/logout", "", Bearer(token));
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, R"({"message":"Logout successful"})");
  }
  // After logout the once valid token is refused.
  EXPECT_EQ(Get("/users/profile", Bearer(token)).status, 401);
}

}  // namespace
