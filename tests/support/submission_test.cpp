/*
 * Builds the inputs and expected rows for submission tests, and the fixture that runs them against
 * the shared in-process server. A LargeList case gives, through Values, the strings a test sends
 * and, through Stored, the rows that must land, so a test compares Texts output with Stored.
 * SubmissionTest::SetUp lets AppTest empty every table before adding user 1. Each schema change
 * made by HideTable or AddUniqueKey queues its undo statement, which TearDown replays in the order
 * queued.
 */
#include "support/submission_test.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include "support/process.hpp"
#include "utils/jwt.hpp"

namespace lorvane::testing {

namespace {

bool Contains(const std::vector<std::size_t>& rows, std::size_t row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

std::vector<std::string> LargeList::Values(const std::string& prefix) const {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < size; ++i) values.push_back(prefix + std::to_string(i));
  for (auto row : too_long)
    values[row] = std::string(256 - std::to_string(row).size(), 'x') + std::to_string(row);
  // Copies are applied in list order after the long rows, so a copy of a copy takes the final
  // value: with {600, 4} before {601, 600}, row 601 ends up equal to row 4.
  for (auto [row, of] : copies) values[row] = values[of];
  return values;
}

std::vector<std::string> LargeList::Stored(const std::string& prefix, bool positions) const {
  auto values = Values(prefix);
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < size; ++i) {
    // Long rows are never expected. Copies are dropped only under a unique key, and the earlier
    // row a copy repeats stays, so the 700-row unique-key case expects 696 rows.
    if (Contains(too_long, i)) continue;
    bool copy = std::any_of(copies.begin(), copies.end(), [&](const auto& c) { return c.first == i; });
    if (copy && unique_key) continue;
    stored.push_back(positions ? std::to_string(i) + " " + values[i] : values[i]);
  }
  return stored;
}

const std::vector<LargeList>& LargeLists() {
  static const std::vector<LargeList> lists = [] {
    // Rows 0 to 599, so every row of the 600-row case is too long and Stored is empty.
    std::vector<std::size_t> every_row(600);
    for (std::size_t i = 0; i < every_row.size(); ++i) every_row[i] = i;
    // Row 5 repeats row 4 right next to it, rows 600 and 699 repeat rows far earlier, and row 601
    // repeats a row that is itself a copy.
    const std::vector<std::pair<std::size_t, std::size_t>> copies = {{5, 4}, {600, 4}, {601, 600}, {699, 0}};
    // 1,300 rows go as 2 x 512, 4 x 64, 2 x 8 and 4 x 1 rows.
    return std::vector<LargeList>{
        {"1,300 rows, all stored", 1300, {}, {}, false},
        {"one refused row in the middle of a full statement", 1300, {700}, {}, false},
        {"refused rows first, last, side by side, in small statements",
         1300,
         {0, 511, 512, 1290, 1291, 1299},
         {},
         false},
        {"only refused rows", 600, every_row, {}, false},
        {"copies without a unique key are all stored", 700, {}, copies, false},
        {"copies refused by a unique key, within and across statements", 700, {}, copies, true},
    };
  }();
  return lists;
}

std::string JsonArray(const std::vector<std::string>& texts) {
  return boost::json::serialize(boost::json::value_from(texts));
}

void SubmissionTest::SetUpTestSuite() {
  static const std::string dir = test::MakeTempDir("submissions");
  ASSERT_EQ(::chdir(dir.c_str()), 0);
}

void SubmissionTest::SetUp() {
  AppTest::SetUp();
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'alice', 'alice', 'a@x.io', 'h', 'user', NOW(), NOW())");
}

void SubmissionTest::TearDown() {
  // EXPECT rather than ASSERT, so one failing undo does not skip the rest; clearing keeps the next
  // test from replaying them.
  for (const auto& sql : undo_) {
    auto r = Db().Exec(Context::Background(), sql);
    EXPECT_TRUE(r) << r.error().message << "\n" << sql;
  }
  undo_.clear();
}

void SubmissionTest::Exec(const std::string& sql, const db::Params& params) {
  auto r = Db().Exec(Context::Background(), sql, params);
  // ASSERT here returns only from Exec; the calling test goes on after the failure is recorded.
  ASSERT_TRUE(r) << r.error().message << "\n" << sql;
}

std::int64_t SubmissionTest::Count(const std::string& sql) {
  auto row = Db().QueryRow(Context::Background(), sql);
  std::int64_t n = -1;
  // n stays -1 when the query fails, returns no row, or Scan fails.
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
  // Signed with the same secret as the shared server, so the server accepts it; a failed signing
  // gives a bare "Bearer " header after a recorded failure.
  auto token = jwt::TokenSigner(kTestSecret).Generate(id, name, role);
  EXPECT_TRUE(token);
  return Bearer(token ? *token : "");
}

void SubmissionTest::HideTable(const std::string& table) {
  Exec("RENAME TABLE " + table + " TO " + table + "_hidden");
  undo_.push_back("RENAME TABLE " + table + "_hidden TO " + table);
}

void SubmissionTest::AddUniqueKey(const std::string& table, const std::string& columns) {
  // Existing rows are deleted first because duplicates among them would make the ALTER fail.
  Exec("DELETE FROM " + table);
  Exec("ALTER TABLE " + table + " ADD UNIQUE KEY uk_test_copies (" + columns + ")");
  // The key name is fixed, so a second such key on the same table within one test would fail.
  undo_.push_back("ALTER TABLE " + table + " DROP KEY uk_test_copies");
}

bool SubmissionTest::StrictMode() {
  auto mode = Texts("SELECT @@SESSION.sql_mode");
  // An empty result, as from a failed query, counts as not strict.
  return !mode.empty() && mode.front().find("STRICT_TRANS_TABLES") != std::string::npos;
}

}  // namespace lorvane::testing
