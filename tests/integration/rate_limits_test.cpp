// Limits per client address and failed logins per account, through a server
// that believes X-Forwarded-For from the loopback proxy.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "support/submission_test.hpp"
#include "utils/password.hpp"

using namespace lorvane;
using namespace std::chrono_literals;
using lorvane::testing::Json;

namespace {

// Drives logins and registrations through one server of its own whose login, failed-login and
// registration limits are three per minute, and checks the 429 reply each limit gives. SetUp gives
// alice (id 1) a known password hash and adds bob with the same one. Login sends each attempt with
// an X-Forwarded-For header, so the server counts the named client address, not the loopback peer.
// ExpectTooMany holds the checks shared by every refusal.
constexpr unsigned kLimit = 3;
constexpr const char* kTooMany = R"({"message":"too many requests, try again later","data":null})";

// A function-local static, built on first call, so every test in the process shares this server
// and whatever counts it keeps. The trusted proxies are the loopback addresses the test client
// connects from.
lorvane::testing::TestServer& LimitedServer() {
  static lorvane::testing::TestServer server(app::AppSettings{
      .limits = {.login = {kLimit, 60s},
                 .loginFailures = {kLimit, 60s},
                 .registration = {kLimit, 60s},
                 .trustedProxies = {"127.0.0.1", "::1"}},
  });
  return server;
}

class RateLimits : public lorvane::testing::SubmissionTest {
 protected:
  void SetUp() override {
    SubmissionTest::SetUp();
    // Static, so the hash is computed once per process; the dereference expects HashPassword to
    // succeed.
    static const std::string hash = *password::HashPassword("secret1");
    Exec("UPDATE users SET password = ? WHERE id = 1", {hash});
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role) VALUES (2, 'bob', 'bob', "
        "'b@x.io', "
        "?, 'user')",
        {hash});
  }
  // A login as sent by the proxy for client `from`.
  test::HttpResponse Login(const std::string& from, const std::string& name, const std::string& password) {
    // Goes to LimitedServer rather than the fixture's server, since only that one has these
    // limits.
    return test::Fetch(LimitedServer().Port(),
                       {.method = "POST",
                        .target = "/auth/login",
                        .headers = {{"Content-Type", "application/json"}, {"X-Forwarded-For", from}},
                        .body = boost::json::serialize(
                            boost::json::object{{"username_or_email", name}, {"password", password}})});
  }
  static void ExpectTooMany(const test::HttpResponse& res) {
    EXPECT_EQ(res.status, 429);
    EXPECT_EQ(res.body, kTooMany);
    // Retry-After must be whole seconds from 1 to the 60 s window; "0" stands in for an empty
    // header so std::stoi does not throw and the failure is reported by the check above.
    std::string retry = res.Header("Retry-After");
    EXPECT_TRUE(!retry.empty() && retry.find_first_not_of("0123456789") == std::string::npos) << retry;
    EXPECT_GE(std::stoi(retry.empty() ? "0" : retry), 1);
    EXPECT_LE(std::stoi(retry.empty() ? "0" : retry), 60);
    EXPECT_EQ(res.Header("X-RateLimit-Remaining"), "0");
  }
};

TEST_F(RateLimits, LoginsPerAddress) {
  // With kLimit 3, Remaining reads 2, 1, 0 on calls 1 to 3; the fourth call is refused.
  for (unsigned i = 1; i <= kLimit; ++i) {
    auto res = Login("203.0.113.1", "alice", "secret1");
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.Header("X-RateLimit-Limit"), std::to_string(kLimit));
    EXPECT_EQ(res.Header("X-RateLimit-Remaining"), std::to_string(kLimit - i));
  }
  ExpectTooMany(Login("203.0.113.1", "alice", "secret1"));
  // Another client behind the same proxy is not held up.
  EXPECT_EQ(Login("203.0.113.2", "alice", "secret1").status, 200);
}

// Failed attempts against one account from many addresses: after the limit
// even the right password waits, while other accounts and successful logins
// do not count.
TEST_F(RateLimits, FailedLoginsPerAccount) {
  // A success before the failures; the test expects it not to add to the account's count.
  EXPECT_EQ(Login("198.51.100.200", "alice", "secret1").status, 200);
  for (unsigned i = 0; i < kLimit; ++i) {
    // Three addresses and the name "Alice": the later refusals show the count is kept per account,
    // matched without regard to case.
    auto res = Login("198.51.100." + std::to_string(i), "Alice", "wrong-password");
    EXPECT_EQ(res.status, 401) << res.body;
  }
  ExpectTooMany(Login("198.51.100.100", "alice", "wrong-password"));
  ExpectTooMany(Login("198.51.100.101", "ALICE", "secret1"));
  // Bob's count is separate, so he still logs in.
  EXPECT_EQ(Login("198.51.100.102", "bob", "secret1").status, 200);
}

TEST_F(RateLimits, RegistrationsPerAddress) {
  auto attempt = [](int i) {
    return test::Fetch(
        LimitedServer().Port(),
        {.method = "POST",
         .target = "/auth/register",
         .headers = {{"Content-Type", "application/json"}, {"Origin", "http://localhost:3000"}},
         .body = R"({"username":"u)" + std::to_string(i) + R"(","email":"u)" + std::to_string(i) +
                 R"(@x.io","password":"secret1","email_password":"x","certify_password":"y"})"});
  };
  // No X-Forwarded-For here, so all attempts are counted under the connecting address.
  for (unsigned i = 0; i < kLimit; ++i) EXPECT_EQ(attempt(i).status, 200);
  auto refused = attempt(99);
  ExpectTooMany(refused);
  // The refused registration stored no user.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE username = 'u99'"), 0);
  // Never stored, and readable by a front end of another origin.
  EXPECT_EQ(refused.Header("Cache-Control"), "no-store");
  EXPECT_NE(refused.Header("Access-Control-Expose-Headers").find("Retry-After"), std::string::npos);
}

}  // namespace
