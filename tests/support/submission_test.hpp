#pragma once
// Fixture base for submission tests over HTTP: one user "alice" (id 1), tokens
// for any caller, and small readers of the rows a request wrote.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/test_app.hpp"

namespace lorvane::testing {

// A list larger than one insert statement, with rows the server refuses: too
// long for a column of 255 characters, or a copy of an earlier row where the
// test puts a unique key over (item, value).
struct LargeList {
  std::string what;
  std::size_t size = 0;
  std::vector<std::size_t> too_long;                        // rows of 256 characters
  std::vector<std::pair<std::size_t, std::size_t>> copies;  // {row, the earlier row it repeats}
  bool unique_key = false;                                  // the copies are refused

  // "<prefix><row>" for each row, but for the too-long rows and the copies.
  std::vector<std::string> Values(const std::string& prefix) const;
  // The rows that must be stored, in list order: their values, or
  // "<position> <value>" with their places in the list.
  std::vector<std::string> Stored(const std::string& prefix, bool positions = false) const;
};

// The cases every list of a submission is run through.
const std::vector<LargeList>& LargeLists();

// A JSON array of texts.
std::string JsonArray(const std::vector<std::string>& texts);

class SubmissionTest : public AppTest {
 protected:
  // Works in a fresh temporary directory, so stored images land there.
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  void Exec(const std::string& sql, const db::Params& params = {});
  // The single integer of a COUNT(*) statement; -1 when it fails.
  std::int64_t Count(const std::string& sql);
  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> Texts(const std::string& sql);
  test::HeaderList Auth(std::int64_t id = 1, const std::string& name = "alice",
                        const std::string& role = "user");

  // Renames a table away so that statements on it cannot be prepared; it is
  // renamed back after the test.
  void HideTable(const std::string& table);
  // Empties table (earlier rows may repeat) and adds a unique key over
  // columns (e.g. "tool_id, tag"); the key is dropped after the test.
  void AddUniqueKey(const std::string& table, const std::string& columns);
  // Whether this session refuses a too-long value instead of cutting it.
  bool StrictMode();

 private:
  std::vector<std::string> undo_;  // statements that put the schema back, in order
};

}  // namespace lorvane::testing
