#pragma once
// A private database for one test binary, on the test MariaDB at
// 127.0.0.1:$LORVANE_TEST_DB_PORT (default 3398), loaded from db/schema.sql.
//
// Typical use in a test file:
//
//   class ToolRepositoryTest : public lorvane::testing::DatabaseTest {};
//   TEST_F(ToolRepositoryTest, ...) { auto& db = Db(); ... }   // tables empty
//
// or, for a server fixture, SharedTestDatabase().Dsn() as DATABASE_URL.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "utils/result.hpp"

namespace lorvane::testing {

// The port of the test MariaDB: $LORVANE_TEST_DB_PORT, or 3398.
unsigned TestDbPort();

// Runs scripts/db.sh with args (e.g. "stop NAME"), quietly; its exit status.
int RunDbScript(const std::string& args);

// Succeeds when nothing answers on 127.0.0.1:port and the port can be bound
// there; otherwise an error that names the port. A test that starts a server
// of its own on a fixed port checks this first: with another server already
// there, its own would not start and the test would quietly use the other.
Result<void> EnsurePortFree(unsigned port);

// A database "lorvane_t_<name>_<pid>" created fresh (dropped first if left
// over) with the schema loaded; dropped again when the object dies. Starts the
// test MariaDB with scripts/db.sh when it does not answer.
class TestDatabase {
 public:
  static Result<std::unique_ptr<TestDatabase>> Create(std::string_view name);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& Name() const { return name_; }
  // "root@tcp(127.0.0.1:<port>)/<name>?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci"
  const std::string& Dsn() const { return dsn_; }

 private:
  TestDatabase(std::string name, std::string dsn) : name_(std::move(name)), dsn_(std::move(dsn)) {}
  std::string name_;
  std::string dsn_;
};

// The one test database of this binary, named after the executable; created on
// first use (a failure ends the binary with a message) and dropped at exit.
TestDatabase& SharedTestDatabase();

// A pool on SharedTestDatabase(), opened on first use and kept for the run.
std::shared_ptr<db::Database> SharedDatabase();

// Empties every table of the database behind `db` (TRUNCATE, so keys start at
// 1 again), with foreign key checks off.
Result<void> ResetTables(db::Database& db);

// Runs SQL through the mariadb command-line client as root on the test server
// (database may be empty). For set-up that must not go through the pool.
Result<void> RunSqlAsRoot(std::string_view database, std::string_view sql);

// Fixture base: every test starts with empty tables of the shared database.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  db::Database& Db() { return *SharedDatabase(); }
};

}  // namespace lorvane::testing
