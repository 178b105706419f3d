/*
 * Tests reading configuration from the environment. ParseDotenv turns .env text into name/value
 * pairs, and LoadDotenv adds them to the process environment without replacing variables already
 * present. The Load functions read named variables, fall back to defaults when one is unset or
 * empty, and refuse a bad value with the variable's name in front. The tests share the real
 * process environment, so they clear the variables they touch.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/dotenv.hpp"

namespace lorvane::config {
namespace {

TEST(Dotenv, ParsesTheCommonForms) {
  // Comment and blank lines are skipped, and an export prefix and spaces around '=' are dropped. A
  // space and '#' start a trailing comment in an unquoted value, while a '#' inside a word stays.
  // Double quotes process \" and \n escapes and may span lines; single quotes keep their text raw.
  auto pairs = ParseDotenv(
      "# comment\n"
      "\n"
      "PORT=9090\n"
      "export NAME = spaced value   # trailing comment\n"
      "EMPTY=\n"
      "DQ=\"a \\\"quoted\\\" #not comment\\nline\"\n"
      "SQ='raw \\n $x'\n"
      "URL=root@tcp(127.0.0.1:3306)/db?a=b&c=d\n"
      "HASH=abc#def\n"
      "MULTI=\"one\ntwo\"\n");
  // ASSERT stops the test here, since the comparison below would be meaningless without pairs.
  ASSERT_TRUE(pairs) << pairs.error().message;
  EnvPairs want = {{"PORT", "9090"},     {"NAME", "spaced value"},
                   {"EMPTY", ""},        {"DQ", "a \"quoted\" #not comment\nline"},
                   {"SQ", "raw \\n $x"}, {"URL", "root@tcp(127.0.0.1:3306)/db?a=b&c=d"},
                   {"HASH", "abc#def"},  {"MULTI", "one\ntwo"}};
  EXPECT_EQ(*pairs, want);
}

TEST(Dotenv, RefusesMalformedFiles) {
  // The texts are a line with no '=', an empty name, an unclosed double quote, a name with a
  // space, and text after a closing single quote.
  for (const char* text :
       {"JUST_A_WORD\n", "=value\n", "A=\"unterminated\n", "BAD NAME=x\n", "A='x' junk\n"}) {
    EXPECT_FALSE(ParseDotenv(text)) << text;
  }
}

// Holds a temporary file path for each test, and clears the three test variables first so none
// counts as already set.
class DotenvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "lorvane_dotenv_test.env";
    for (const char* name : {"LV_FROM_FILE", "LV_IN_ENV", "LV_EMPTY_IN_ENV"}) ::unsetenv(name);
  }
  // The result of std::remove is ignored, so a test that never wrote the file ends without
  // trouble.
  void TearDown() override { std::remove(path_.c_str()); }
  // The temporary stream truncates the file, and it flushes and closes at the end of the
  // statement, before LoadDotenv reads it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string path_;
};

// Any variable already in the environment keeps its value, even an empty one; only the unset one
// takes the file's value.
TEST_F(DotenvFile, EnvironmentWinsEvenWhenEmpty) {
  Write("LV_FROM_FILE=file\nLV_IN_ENV=file\nLV_EMPTY_IN_ENV=file\n");
  ::setenv("LV_IN_ENV", "env", 1);
  ::setenv("LV_EMPTY_IN_ENV", "", 1);
  LoadDotenv(path_);
  EXPECT_STREQ(std::getenv("LV_FROM_FILE"), "file");
  EXPECT_STREQ(std::getenv("LV_IN_ENV"), "env");
  EXPECT_STREQ(std::getenv("LV_EMPTY_IN_ENV"), "");
  // Empty counts as unset for the configuration.
  EXPECT_EQ(getEnv("LV_EMPTY_IN_ENV", "fallback"), "fallback");
}

// A missing file is no error, and one bad line makes the whole file add nothing, not even its
// valid first line.
TEST_F(DotenvFile, MissingOrBadFileAddsNothing) {
  LoadDotenv(path_ + ".missing");
  Write("LV_FROM_FILE=x\nnot a line\n");
  LoadDotenv(path_);
  EXPECT_EQ(std::getenv("LV_FROM_FILE"), nullptr);
}

// An empty PORT and an unset DATABASE_URL both take their defaults.
TEST(Config, DefaultsApplyWhenUnsetOrEmpty) {
  ::setenv("PORT", "", 1);
  ::unsetenv("DATABASE_URL");
  ::setenv("JWT_SECRET", "s3cret", 1);
  Config cfg = LoadConfig();
  EXPECT_EQ(cfg.Port, "8080");
  EXPECT_EQ(cfg.DatabaseURL,
            "root@tcp(127.0.0.1:3306)/"
            "lorvane?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci");
  EXPECT_EQ(cfg.JWTSecret, "s3cret");
  EXPECT_GE(cfg.HashingSlots, 1u);
  EXPECT_EQ(cfg.UploadDir, "uploads");
  ::setenv("UPLOAD_DIR", "/srv/shared/uploads", 1);
  EXPECT_EQ(LoadConfig().UploadDir, "/srv/shared/uploads");
  ::unsetenv("UPLOAD_DIR");
  ::unsetenv("PORT");
  ::unsetenv("JWT_SECRET");
}

// ParseDuration needs a positive whole number followed directly by lowercase ms, s, m or h. It
// refuses a missing unit, a fraction, a sign, zero, a space, upper case and a number too long to
// hold. 24h is accepted while 25h is refused.
TEST(Config, DurationsNeedAWholeNumberAndAUnit) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    long long ms;  // -1: refused
  };
  const Case cases[] = {
      {"500ms", 500}, {"30s", 30000}, {"2m", 120000}, {"1h", 3600000}, {"24h", 86400000},
      {"30", -1},     {"s", -1},      {"1.5s", -1},   {"-1s", -1},     {"0s", -1},
      {"30 s", -1},   {"30S", -1},    {"25h", -1},    {"", -1},        {"99999999999999999999ms", -1},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDuration(c.text);
    if (c.ms < 0) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, milliseconds(c.ms)) << c.text;
    }
  }
}

// The defaults are 30s for the header timeout, 120s for idle and 60s for writes, and the empty
// idle variable takes its default too.
TEST(Config, HttpTimeoutsDefaultAndNameTheBadVariable) {
  for (const char* name : {"HTTP_HEADER_TIMEOUT", "HTTP_IDLE_TIMEOUT", "HTTP_WRITE_TIMEOUT"})
    ::unsetenv(name);
  ::setenv("HTTP_IDLE_TIMEOUT", "", 1);  // empty counts as unset
  auto defaults = LoadHttpTimeouts();
  ASSERT_TRUE(defaults) << defaults.error().message;
  EXPECT_EQ(defaults->Header, std::chrono::seconds(30));
  EXPECT_EQ(defaults->Idle, std::chrono::seconds(120));
  EXPECT_EQ(defaults->Write, std::chrono::seconds(60));

  ::setenv("HTTP_HEADER_TIMEOUT", "750ms", 1);
  ::setenv("HTTP_WRITE_TIMEOUT", "5m", 1);
  auto set = LoadHttpTimeouts();
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->Header, std::chrono::milliseconds(750));
  EXPECT_EQ(set->Write, std::chrono::minutes(5));

  ::setenv("HTTP_IDLE_TIMEOUT", "forever", 1);
  auto bad = LoadHttpTimeouts();
  ASSERT_FALSE(bad);
  // The message is the variable's name, a colon, the quoted value and the accepted forms.
  EXPECT_EQ(bad.error().message,
            "HTTP_IDLE_TIMEOUT: \"forever\" is not a duration such as 500ms, 30s, 2m or 1h");
  for (const char* name : {"HTTP_HEADER_TIMEOUT", "HTTP_IDLE_TIMEOUT", "HTTP_WRITE_TIMEOUT"})
    ::unsetenv(name);
}

// Max accepts 1 to 32, and the timeout needs a unit, so a bare 60 is refused. The boolean accepts
// TRUE in upper case. A trailing space, a sign and a fraction each make a count invalid.
TEST(Config, ImageDownloadLimitsDefaultAndNameTheBadVariable) {
  const char* names[] = {"IMAGE_DOWNLOADS_MAX", "IMAGE_DOWNLOADS_PER_USER", "IMAGE_DOWNLOADS_REQUEST_TIMEOUT",
                         "IMAGE_DOWNLOAD_ALLOW_PRIVATE"};
  for (const char* name : names) ::unsetenv(name);
  ::setenv("IMAGE_DOWNLOADS_MAX", "", 1);  // empty counts as unset
  auto defaults = LoadImageDownloadLimits();
  ASSERT_TRUE(defaults) << defaults.error().message;
  EXPECT_EQ(defaults->Max, 8u);
  EXPECT_EQ(defaults->PerUser, 2u);
  EXPECT_EQ(defaults->RequestTimeout, std::chrono::seconds(60));
  EXPECT_FALSE(defaults->AllowPrivate);

  ::setenv("IMAGE_DOWNLOADS_MAX", "32", 1);
  ::setenv("IMAGE_DOWNLOADS_PER_USER", "1", 1);
  ::setenv("IMAGE_DOWNLOADS_REQUEST_TIMEOUT", "90s", 1);
  ::setenv("IMAGE_DOWNLOAD_ALLOW_PRIVATE", "TRUE", 1);
  auto set = LoadImageDownloadLimits();
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->Max, 32u);
  EXPECT_EQ(set->PerUser, 1u);
  EXPECT_EQ(set->RequestTimeout, std::chrono::seconds(90));
  EXPECT_TRUE(set->AllowPrivate);

  const std::pair<const char*, const char*> bad[] = {
      {"IMAGE_DOWNLOADS_MAX", "0"},
      {"IMAGE_DOWNLOADS_MAX", "33"},
      {"IMAGE_DOWNLOADS_MAX", "-1"},
      {"IMAGE_DOWNLOADS_MAX", "8 "},
      {"IMAGE_DOWNLOADS_PER_USER", "two"},
      {"IMAGE_DOWNLOADS_PER_USER", "1.5"},
      {"IMAGE_DOWNLOADS_REQUEST_TIMEOUT", "60"},
  };
  for (const auto& [name, value] : bad) {
    // Each case starts from all four unset, so only the one bad variable can cause the refusal.
    for (const char* n : names) ::unsetenv(n);
    ::setenv(name, value, 1);
    auto refused = LoadImageDownloadLimits();
    ASSERT_FALSE(refused) << name << "=" << value;
    // rfind with position 0 is a starts-with test: the message must begin with NAME: "value" and a
    // space.
    EXPECT_EQ(refused.error().message.rfind(std::string(name) + ": \"" + value + "\" ", 0), 0u)
        << refused.error().message;
  }
  // ParseCount's own message carries no variable name; the Load function puts the name in front.
  EXPECT_EQ(ParseCount("33", 32).error().message, "\"33\" is not a whole number from 1 to 32");
  for (const char* name : names) ::unsetenv(name);
}

// A limit is a count, a slash and a window in whole seconds, or a lone 0 for off. A window below
// one second or a fraction of one is refused, and so is 0 with a window and a count of 1000001.
TEST(Config, RateLimitsAreCountsPerWindowOrOff) {
  using std::chrono::seconds;
  struct Case {
    const char* text;
    bool ok;
    // Refused rows leave count and window at these defaults, which are never read for them.
    unsigned count = 0;
    seconds window{60};
  };
  const Case cases[] = {
      {"60/5m", true, 60, seconds(300)},
      {"1/1s", true, 1, seconds(1)},
      {"0", true, 0},
      {"10/1h", true, 10, seconds(3600)},
      {"10", false},
      {"0/1m", false},
      {"10/500ms", false},
      {"10/1500ms", false},
      {"-1/1m", false},
      {"10/", false},
      {"ten/1m", false},
      {"1000001/1m", false},
  };
  for (const auto& c : cases) {
    auto parsed = ParseRateLimit(c.text);
    ASSERT_EQ(bool(parsed), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->count, c.count) << c.text;
    // The window of an off limit is not checked.
    if (c.count != 0) {
      EXPECT_EQ(parsed->window, c.window) << c.text;
    }
  }

  const char* names[] = {
      "RATE_LIMIT_LOGIN",  "RATE_LIMIT_LOGIN_FAILURES",  "RATE_LIMIT_REGISTER", "RATE_LIMIT_FORGOT_PASSWORD",
      "RATE_LIMIT_WRITES", "RATE_LIMIT_IMAGE_DOWNLOADS", "TRUSTED_PROXIES"};
  for (const char* name : names) ::unsetenv(name);
  auto defaults = LoadRateLimits();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->Login.count, 60u);
  EXPECT_EQ(defaults->LoginFailures.window, seconds(300));
  EXPECT_TRUE(defaults->TrustedProxies.empty());
  ::setenv("RATE_LIMIT_WRITES", "0", 1);
  ::setenv("TRUSTED_PROXIES", " 10.0.0.1, ::1 ,,", 1);
  auto set = LoadRateLimits();
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->Writes.Off());
  EXPECT_EQ(set->TrustedProxies, (std::vector<std::string>{"10.0.0.1", "::1"}));
  ::setenv("RATE_LIMIT_REGISTER", "many", 1);
  auto refused = LoadRateLimits();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("RATE_LIMIT_REGISTER: ", 0), 0u) << refused.error().message;
  for (const char* name : names) ::unsetenv(name);

  ::unsetenv("HTTP_CACHE_MAX_AGE");
  EXPECT_EQ(*LoadCacheMaxAge(), seconds(0));
  ::setenv("HTTP_CACHE_MAX_AGE", "60", 1);
  EXPECT_EQ(*LoadCacheMaxAge(), seconds(60));
  ::setenv("HTTP_CACHE_MAX_AGE", "1m", 1);
  EXPECT_FALSE(LoadCacheMaxAge());
  ::unsetenv("HTTP_CACHE_MAX_AGE");
}

TEST(Config, OperationsSettings) {
  struct Case {
    std::string metrics, listen, format;
    std::string error;  // the start of the error, or "" for none
    bool on = false;
    std::string host, port;
    bool json = false;
  };
  const Case cases[] = {
      {"", "", "", "", false, "", "", false},
      {"on", "", "json", "", true, "", "", true},
      {"OFF", "", "text", "", false, "", "", false},
      {"on", "127.0.0.1:9100", "", "", true, "127.0.0.1", "9100", false},
      {"on", ":9100", "", "", true, "", "9100", false},
      {"on", "localhost:9100", "", "", true, "127.0.0.1", "9100", false},
      {"on", "[::1]:9100", "", "", true, "::1", "9100", false},
      {"yes", "", "", "METRICS: ", false, "", "", false},
      {"off", "127.0.0.1:9100", "", "METRICS_LISTEN: set while METRICS is not on", false, "", "", false},
      {"on", "9100", "", "METRICS_LISTEN: ", false, "", "", false},
      {"on", "example.com:9100", "", "METRICS_LISTEN: ", false, "", "", false},
      {"on", "127.0.0.1:70000", "", "METRICS_LISTEN: ", false, "", "", false},
      {"on", "127.0.0.1:0", "", "METRICS_LISTEN: ", false, "", "", false},
      {"on", "127.0.0.1:", "", "METRICS_LISTEN: ", false, "", "", false},
      {"", "", "JSON", "ACCESS_LOG_FORMAT: ", false, "", "", false},
  };
  for (const auto& c : cases) {
    // Every case sets all three variables, with "" standing for unset, so no value carries over
    // from the row before.
    SCOPED_TRACE(c.metrics + " " + c.listen + " " + c.format);
    ::setenv("METRICS", c.metrics.c_str(), 1);
    ::setenv("METRICS_LISTEN", c.listen.c_str(), 1);
    ::setenv("ACCESS_LOG_FORMAT", c.format.c_str(), 1);
    auto ops = LoadOperations();
    if (!c.error.empty()) {
      ASSERT_FALSE(ops);
      EXPECT_EQ(ops.error().message.rfind(c.error, 0), 0u) << ops.error().message;
      continue;
    }
    ASSERT_TRUE(ops) << ops.error().message;
    EXPECT_EQ(ops->Metrics, c.on);
    EXPECT_EQ(ops->MetricsHost, c.host);
    EXPECT_EQ(ops->MetricsPort, c.port);
    EXPECT_EQ(ops->JsonAccessLog, c.json);
  }
  for (const char* name : {"METRICS", "METRICS_LISTEN", "ACCESS_LOG_FORMAT"}) ::unsetenv(name);
}

}  // namespace
}  // namespace lorvane::config
