// The list insert that the submissions share, on its own: how many statements
// a list costs (the session's own count of executed statements), and that
// large values go in smaller statements.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repository/submission.hpp"
#include "support/test_database.hpp"

using namespace lorvane;

namespace {

constexpr std::string_view kTags = "INSERT INTO tool_tags (tool_id, tag) VALUES ";
constexpr std::string_view kImages = "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES ";

class ListInsert : public lorvane::testing::DatabaseTest {
 protected:
  // Inserts the values for item 1 in one transaction; the number of
  // statements that took.
  std::int64_t Insert(std::string_view head, const std::vector<std::string>& values, bool positions) {
    std::int64_t statements = -1;
    auto done = Db().InTx(Context::Background(), [&](db::Tx& tx) -> Result<void> {
      auto before = Executed(tx);
      if (!before) return before.error();
      if (auto inserted = repository::InsertEach(tx, head, 1, values, positions); !inserted) {
        return inserted.error();
      }
      auto after = Executed(tx);
      if (!after) return after.error();
      statements = *after - *before - 1;  // the second count is a statement too
      return {};
    });
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    return statements;
  }

  std::vector<std::string> Stored(const std::string& sql) {
    std::vector<std::string> out;
    auto rows = Db().Query(Context::Background(), sql);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    if (!rows) return out;
    for (const auto& row : *rows) {
      std::string text;
      EXPECT_TRUE(row.Scan(text));
      out.push_back(std::move(text));
    }
    return out;
  }

 private:
  // Prepared statements this session has executed so far.
  static Result<std::int64_t> Executed(db::Tx& tx) {
    auto row = tx.QueryRow(
        "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
        "'COM_STMT_EXECUTE'");
    if (!row) return row.error();
    std::int64_t n = 0;
    if (!*row) return Error{"no statement count"};
    if (auto read = (*row)->Scan(n); !read) return read.error();
    return n;
  }
};

std::vector<std::string> Numbered(std::size_t n) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < n; ++i) values.push_back(fmt::format("v{}", i));
  return values;
}

TEST_F(ListInsert, ManyRowsGoInOneStatement) {
  struct Case {
    const char* what;
    std::vector<std::size_t> too_long;
    std::int64_t most_statements;  // one a row would be 1,300
  };
  // 1,300 rows take 12 statements (2 x 512, 4 x 64, 2 x 8, 4 x 1); a refused
  // row costs at most 8 more statements at each smaller size.
  const Case cases[] = {
      {"all rows taken", {}, 12},
      {"one refused row", {700}, 12 + 3 * 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto values = Numbered(1300);
    for (auto row : c.too_long) values[row] = std::string(300, 'x');
    auto statements = Insert(kTags, values, false);
    EXPECT_GE(statements, 1);
    EXPECT_LE(statements, c.most_statements);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i].size() <= 255) expected.push_back(values[i]);
    }
    EXPECT_EQ(Stored("SELECT tag FROM tool_tags WHERE tool_id = 1 ORDER BY id"), expected);
    ASSERT_TRUE(lorvane::testing::ResetTables(Db()));
  }
}

// 512 values of 40 KB would make a 20 MB statement, over the server's packet
// limit (16 MiB by default); they go in smaller statements and are all stored.
TEST_F(ListInsert, LargeValuesGoInSmallerStatements) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < 520; ++i) values.push_back(std::to_string(i) + std::string(40 * 1024, 'i'));
  EXPECT_GT(Insert(kImages, values, true), 0);
  auto stored = Stored(
      "SELECT CONCAT(sort_order, ' ', LENGTH(image_url), ' ', LEFT(image_url, 3)) FROM tool_images WHERE "
      "tool_id = 1 ORDER BY id");
  ASSERT_EQ(stored.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(stored[i],
              std::to_string(i) + " " + std::to_string(values[i].size()) + " " + values[i].substr(0, 3));
  }
}

}  // namespace
