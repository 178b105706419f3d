#include "config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/dotenv.hpp"

using namespace lorvane::config;

TEST(Dotenv, ParsesTheCommonForms) {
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
  ASSERT_TRUE(pairs) << pairs.error().message;
  EnvPairs want = {{"PORT", "9090"},     {"NAME", "spaced value"},
                   {"EMPTY", ""},        {"DQ", "a \"quoted\" #not comment\nline"},
                   {"SQ", "raw \\n $x"}, {"URL", "root@tcp(127.0.0.1:3306)/db?a=b&c=d"},
                   {"HASH", "abc#def"},  {"MULTI", "one\ntwo"}};
  EXPECT_EQ(*pairs, want);
}

TEST(Dotenv, RefusesMalformedFiles) {
  for (const char* text :
       {"JUST_A_WORD\n", "=value\n", "A=\"unterminated\n", "BAD NAME=x\n", "A='x' junk\n"}) {
    EXPECT_FALSE(ParseDotenv(text)) << text;
  }
}

class DotenvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "lorvane_dotenv_test.env";
    for (const char* name : {"LV_FROM_FILE", "LV_IN_ENV", "LV_EMPTY_IN_ENV"}) ::unsetenv(name);
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string path_;
};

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

TEST_F(DotenvFile, MissingOrBadFileAddsNothing) {
  LoadDotenv(path_ + ".missing");
  Write("LV_FROM_FILE=x\nnot a line\n");
  LoadDotenv(path_);
  EXPECT_EQ(std::getenv("LV_FROM_FILE"), nullptr);
}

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
  ::unsetenv("PORT");
  ::unsetenv("JWT_SECRET");
}
