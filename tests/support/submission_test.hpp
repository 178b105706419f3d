#pragma once
// Fixture base for submission tests over HTTP: one user "alice" (id 1), tokens
// for any caller, and small readers of the rows a request wrote.

#include <string>
#include <vector>

#include "support/test_app.hpp"

namespace lorvane::testing {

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

 private:
  std::vector<std::string> hidden_;
};

}  // namespace lorvane::testing
