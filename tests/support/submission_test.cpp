#include "support/submission_test.hpp"

#include <unistd.h>

#include "support/process.hpp"
#include "utils/jwt.hpp"

namespace lorvane::testing {

void SubmissionTest::SetUpTestSuite() {
  static const std::string dir = test::MakeTempDir("submissions");
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ::unsetenv("IMAGE_DOWNLOAD_ALLOW_PRIVATE");
}

void SubmissionTest::SetUp() {
  AppTest::SetUp();
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'alice', 'alice', 'a@x.io', 'h', 'user', NOW(), NOW())");
}

void SubmissionTest::TearDown() {
  for (const auto& table : hidden_) {
    auto r = Db().Exec(Context::Background(), "RENAME TABLE " + table + "_hidden TO " + table);
    EXPECT_TRUE(r) << r.error().message;
  }
  hidden_.clear();
}

void SubmissionTest::Exec(const std::string& sql, const db::Params& params) {
  auto r = Db().Exec(Context::Background(), sql, params);
  ASSERT_TRUE(r) << r.error().message << "\n" << sql;
}

std::int64_t SubmissionTest::Count(const std::string& sql) {
  auto row = Db().QueryRow(Context::Background(), sql);
  std::int64_t n = -1;
  if (row && *row) (void)(*row)->Scan(n);
  return n;
}

std::vector<std::string> SubmissionTest::Texts(const std::string& sql) {
  std::vector<std::string> out;
  auto rows = Db().Query(Context::Background(), sql);
  EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
  if (!rows) return out;
  for (const auto& r : *rows) {
    std::optional<std::string> t;
    (void)r.Scan(t);
    out.push_back(t.value_or("NULL"));
  }
  return out;
}

test::HeaderList SubmissionTest::Auth(std::int64_t id, const std::string& name, const std::string& role) {
  SharedServer();  // loads the token secret
  auto token = jwt::GenerateToken(id, name, role);
  EXPECT_TRUE(token);
  return Bearer(token ? *token : "");
}

void SubmissionTest::HideTable(const std::string& table) {
  Exec("RENAME TABLE " + table + " TO " + table + "_hidden");
  hidden_.push_back(table);
}

}  // namespace lorvane::testing
