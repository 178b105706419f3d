// The database layer against the private test MariaDB: value round trips,
// prepared statement reuse, transactions, the pool's waiting and its recovery
// from lost connections.

#include "db/database.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "db/errors.hpp"
#include "support/process.hpp"
#include "support/test_database.hpp"

namespace lorvane::db {
namespace {

using lorvane::testing::DatabaseTest;
using lorvane::testing::SharedDatabase;
using lorvane::testing::SharedTestDatabase;

const Context kCtx = Context::Background();

class DatabaseIntegration : public DatabaseTest {
 protected:
  // Inserts a user row and returns its id.
  std::int64_t AddUser(const std::string& name, const Param& nickname, const DateTime& created) {
    auto r =
        Db().Exec(kCtx,
                  "INSERT INTO users (username, nickname, email, password, role, created_at, updated_at) "
                  "VALUES (?, ?, ?, 'hash', 'user', ?, ?)",
                  {name, nickname, name + "@example.com", created, created});
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r ? r->last_insert_id : 0;
  }

  std::int64_t Count(std::string_view sql, const Params& params = {}) {
    auto row = Db().QueryRow(kCtx, sql, params);
    EXPECT_TRUE(row.ok()) << row.error().message;
    std::int64_t n = -1;
    if (row && *row) {
      EXPECT_TRUE((*row)->Scan(n).ok());
    }
    return n;
  }

  static std::int64_t SessionStatus(Conn& conn, std::string_view name) {
    auto row = conn.QueryRow(
        "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = ?", {name});
    EXPECT_TRUE(row.ok() && *row);
    std::int64_t value = -1;
    if (row.ok() && *row) {
      EXPECT_TRUE((*row)->Scan(value).ok());
    }
    return value;
  }
};

TEST_F(DatabaseIntegration, ParamsAndColumnsRoundTripWithTheirTypes) {
  DateTime when{2024, 3, 9, 23, 30, 15, 0, false};
  auto row =
      Db().QueryRow(kCtx,
                    "SELECT ? AS n, ? AS s, ? AS t, ? AS z, CAST(1.5 AS DOUBLE) AS d, "
                    "CAST(2.25 AS DECIMAL(5,2)) AS m, DATE('2024-03-09') AS day, CAST(NULL AS DATETIME) AS "
                    "no_time, CAST(7 AS SIGNED) AS big",
                    {std::int64_t{-42}, "héllo 😀", when, nullptr});
  ASSERT_TRUE(row.ok()) << row.error().message;
  ASSERT_TRUE(row->has_value());
  const Row& r = **row;
  ASSERT_EQ(r.Size(), 9u);
  EXPECT_EQ(r.ColumnName(1), "s");
  EXPECT_EQ(std::get<std::int64_t>(r.At(0)), -42);
  EXPECT_EQ(std::get<std::string>(r.At(1)), "héllo 😀");
  EXPECT_EQ(std::get<DateTime>(r.At(2)), when);
  EXPECT_TRUE(r.IsNull(3));
  EXPECT_EQ(std::get<double>(r.At(4)), 1.5);
  EXPECT_EQ(std::get<std::string>(r.At(5)), "2.25");
  EXPECT_EQ(std::get<DateTime>(r.At(6)), (DateTime{2024, 3, 9, 0, 0, 0, 0, false}));
  EXPECT_TRUE(r.IsNull(7));
  EXPECT_EQ(std::get<std::int64_t>(r.At(8)), 7);
}

TEST_F(DatabaseIntegration, TextsKeepFourByteCharactersAndCompareWithoutCase) {
  DateTime created{2024, 1, 2, 3, 4, 5, 0, false};
  AddUser("Émoji 😀 用户", "Nick 🚀", created);
  auto row = Db().QueryRow(kCtx, "SELECT username, nickname FROM users WHERE username = ?", {"émoji 😀 用户"});
  ASSERT_TRUE(row.ok()) << row.error().message;
  ASSERT_TRUE(row->has_value());
  std::string username, nickname;
  ASSERT_TRUE((*row)->Scan(username, nickname).ok());
  EXPECT_EQ(username, "Émoji 😀 用户");
  EXPECT_EQ(nickname, "Nick 🚀");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE nickname LIKE ?", {"%NICK%"}), 1);
}

TEST_F(DatabaseIntegration, EveryPooledConnectionUsesTheDataSourceCollation) {
  std::vector<Conn> held;
  for (int i = 0; i < 3; ++i) {
    auto conn = Db().Acquire(kCtx);
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    held.push_back(std::move(*conn));
  }
  for (auto& conn : held) {
    auto row = conn.QueryRow("SELECT @@character_set_connection, @@collation_connection");
    ASSERT_TRUE(row.ok() && *row);
    std::string charset, collation;
    ASSERT_TRUE((*row)->Scan(charset, collation).ok());
    EXPECT_EQ(charset, "utf8mb4");
    EXPECT_EQ(collation, "utf8mb4_unicode_ci");
  }
}

TEST_F(DatabaseIntegration, DateTimesTravelAsLocalWallClockInBothDirections) {
  // A late-evening local time keeps its calendar date on the way in and out.
  DateTime late{2024, 1, 2, 23, 30, 15, 0, false};
  auto id = AddUser("clock", "clock", late);
  auto row = Db().QueryRow(
      kCtx, "SELECT created_at, DATE_FORMAT(created_at, '%Y-%m-%d %H:%i:%s') FROM users WHERE id = ?", {id});
  ASSERT_TRUE(row.ok() && *row);
  DateTime read;
  std::string stored;
  ASSERT_TRUE((*row)->Scan(read, stored).ok());
  EXPECT_EQ(read, late);
  EXPECT_FALSE(read.utc);
  EXPECT_EQ(stored, "2024-01-02 23:30:15");

  // A UTC value is sent as the same instant on the local wall clock.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  auto sent = Db().QueryRow(kCtx, "SELECT DATE_FORMAT(?, '%Y-%m-%d %H:%i:%s')",
                            {DateTime{2024, 1, 2, 15, 30, 15, 0, true}});
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_TRUE(sent.ok() && *sent);
  std::string text;
  ASSERT_TRUE((*sent)->Scan(text).ok());
  EXPECT_EQ(text, "2024-01-02 23:30:15");
}

TEST_F(DatabaseIntegration, ExecReportsLastInsertIdAndChangedRows) {
  DateTime now = Db().Now();
  EXPECT_EQ(AddUser("a", "a", now), 1);
  EXPECT_EQ(AddUser("b", "b", now), 2);
  std::string sql = "UPDATE users SET role = ? WHERE id IN (" + Placeholders(2) + ")";
  auto first = Db().Exec(kCtx, sql, {"admin", 1, 2});
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->rows_affected, 2);
  auto again = Db().Exec(kCtx, sql, {"admin", 1, 2});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->rows_affected, 0);  // nothing changed

  auto wrong = Db().Exec(kCtx, sql, {"admin", 1});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, "the statement takes 3 parameters, 2 given");
  auto duplicate = Db().Exec(kCtx,
                             "INSERT INTO users (username, email, password, role, created_at, updated_at) "
                             "VALUES ('a', 'x@y.z', 'h', 'user', NOW(), NOW())");
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().message, "Duplicate entry 'a' for key 'uk_users_username'");
  // The server's number travels with the text, also through wrap().
  Error wrapped = wrap("failed to create user", duplicate.error());
  EXPECT_EQ(wrapped.code, kDuplicateKey);
  EXPECT_TRUE(IsDuplicateKey(wrapped));
  EXPECT_FALSE(IsDeadlock(wrapped) || IsConnectionLost(wrapped) || IsCancelled(wrapped));
}

TEST_F(DatabaseIntegration, ScanRefusesNullForPlainOutputsAndConvertsTexts) {
  auto id = AddUser("nonick", nullptr, Db().Now());
  auto row =
      Db().QueryRow(kCtx, "SELECT id, username, nickname, '12', '12x', 42 FROM users WHERE id = ?", {id});
  ASSERT_TRUE(row.ok() && *row);
  const Row& r = **row;

  std::int64_t got_id = 0;
  std::string username, nickname;
  auto refused = r.Scan(got_id, username, nickname);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "column 2 (nickname): cannot read NULL as text");

  std::optional<std::string> maybe_nickname = "stale";
  int twelve = 0;
  ASSERT_TRUE(r.Scan(got_id, username, maybe_nickname, twelve).ok());
  EXPECT_EQ(got_id, id);
  EXPECT_FALSE(maybe_nickname.has_value());
  EXPECT_EQ(twelve, 12);

  std::string a, b, c, d, forty_two;
  std::int64_t junk = 0;
  auto bad = r.Scan(a, b, maybe_nickname, c, junk);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "column 4 (12x): cannot read \"12x\" as an integer");
  ASSERT_TRUE(r.Scan(a, b, maybe_nickname, c, d, forty_two).ok());
  EXPECT_EQ(forty_two, "42");
}

TEST_F(DatabaseIntegration, FailedReadsNameTheColumnAndTheValue) {
  auto row =
      Db().QueryRow(kCtx,
                    "SELECT 99999999999 AS big, '99999999999999999999' AS huge, NOW() AS t, 5 AS five, "
                    "'maybe' AS m, 1.5e0 AS half, 'x' AS x");
  ASSERT_TRUE(row.ok() && *row);
  const Row& r = **row;
  std::string s0, s1, s2, s3, s4, s5;
  int small = 0;
  std::int64_t wide = 0;
  bool flag = false;
  DateTime when;
  const std::pair<Result<void>, std::string_view> cases[] = {
      {r.Scan(small), "column 0 (big): cannot read 99999999999 as a 32-bit integer: out of range"},
      {r.Scan(s0, wide), "column 1 (huge): cannot read \"99999999999999999999\" as an integer: out of range"},
      {r.Scan(s0, s1, wide), "column 2 (t): cannot read a date-time as an integer"},
      {r.Scan(s0, s1, s2, flag), "column 3 (five): cannot read 5 as a boolean"},
      {r.Scan(s0, s1, s2, s3, flag), "column 4 (m): cannot read \"maybe\" as a boolean"},
      {r.Scan(s0, s1, s2, s3, s4, wide), "column 5 (half): cannot read 1.5 as an integer"},
      {r.Scan(s0, s1, s2, s3, s4, s5, when), "column 6 (x): cannot read \"x\" as a date-time"},
      {r.Scan(s0, s1, s2, s3, s4, s5, s0, s1), "cannot read 8 values from a row of 7 columns"},
  };
  for (const auto& [result, message] : cases) {
    ASSERT_FALSE(result.ok()) << message;
    EXPECT_EQ(result.error().message, message);
  }
}

TEST_F(DatabaseIntegration, TransactionsRollBackUnlessCommitted) {
  std::string insert =
      "INSERT INTO users (username, email, password, role, created_at, updated_at) "
      "VALUES (?, ?, 'h', 'user', NOW(), NOW())";
  {
    auto tx = Db().Begin(kCtx);
    ASSERT_TRUE(tx.ok()) << tx.error().message;
    ASSERT_TRUE(tx->Exec(insert, {"dropped", "dropped@x"}).ok());
  }  // no commit: rolled back here
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 0);

  auto tx = Db().Begin(kCtx);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->Exec(insert, {"kept", "kept@x"}).ok());
  auto inside = tx->QueryRow("SELECT COUNT(*) FROM users");
  ASSERT_TRUE(inside.ok() && *inside);
  ASSERT_TRUE(tx->Commit().ok());
  auto twice = tx->Commit();
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "the transaction has already ended");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 1);

  // A transaction begun on a held connection ends with its Tx and leaves the
  // connection usable; one left open by hand ends when the connection goes back.
  {
    auto conn = Db().Acquire(kCtx);
    ASSERT_TRUE(conn.ok());
    {
      auto held = conn->Begin();
      ASSERT_TRUE(held.ok()) << held.error().message;
      ASSERT_TRUE(held->Exec(insert, {"held", "held@x"}).ok());
    }
    ASSERT_TRUE(conn->Exec("START TRANSACTION").ok());
    ASSERT_TRUE(conn->Exec(insert, {"open", "open@x"}).ok());
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 1);

  // InTx commits what succeeds and rolls back what fails, returning the
  // body's own error and running it once.
  int runs = 0;
  auto failed = Db().InTx(kCtx, [&](Tx& t) -> Result<void> {
    ++runs;
    if (auto r = t.Exec(insert, {"undone", "undone@x"}); !r) return r.error();
    return Error{"changed my mind"};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "changed my mind");
  EXPECT_EQ(runs, 1);
  auto id = Db().InTx(kCtx, [&](Tx& t) -> Result<std::int64_t> {
    auto r = t.Exec(insert, {"done", "done@x"});
    if (!r) return r.error();
    return r->last_insert_id;
  });
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE id = ? AND username = 'done'", {*id}), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 2);

  // A statement the server refuses on its own (a duplicate key) leaves the
  // transaction going; one after which the server has ended it (a failed
  // DDL commits implicitly) stops it.
  auto going = Db().Begin(kCtx);
  ASSERT_TRUE(going.ok());
  auto duplicate = going->Exec(insert, {"done", "other@x"});
  ASSERT_FALSE(duplicate.ok());
  EXPECT_TRUE(IsDuplicateKey(duplicate.error()));
  EXPECT_EQ(going->Aborted(), nullptr);
  ASSERT_TRUE(going->Exec(insert, {"after", "after@x"}).ok());
  ASSERT_TRUE(going->Commit().ok());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 3);

  auto ended = Db().Begin(kCtx);
  ASSERT_TRUE(ended.ok());
  auto ddl = ended->Exec("CREATE TABLE users (id INT)");
  ASSERT_FALSE(ddl.ok());
  ASSERT_NE(ended->Aborted(), nullptr);
  EXPECT_EQ(ended->Exec(insert, {"outside", "outside@x"}).error().message, ddl.error().message);
  EXPECT_FALSE(ended->Commit().ok());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 3);
}

// Two transactions lock two rows in opposite order. The one that weighs less
// (the server's choice of victim) does one update; the other first inserts
// rows of its own, so it is never chosen.
class Deadlocks : public DatabaseIntegration {
 protected:
  void SetUp() override {
    DatabaseIntegration::SetUp();
    first_ = AddUser("first", "first", Db().Now());
    second_ = AddUser("second", "second", Db().Now());
  }

  static Result<void> MakeHeavy(Tx& tx) {
    for (int i = 0; i < 8; ++i) {
      std::string name = "heavy" + std::to_string(i);
      auto r = tx.Exec(
          "INSERT INTO users (username, email, password, role, created_at, updated_at) "
          "VALUES (?, ?, 'h', 'user', NOW(), NOW())",
          {name, name + "@x"});
      if (!r) return r.error();
    }
    return {};
  }

  static Result<ExecResult> SetRole(Tx& tx, std::int64_t id, std::string_view role) {
    return tx.Exec("UPDATE users SET role = ? WHERE id = ?", {role, id});
  }

  // Returns once some transaction waits for a row lock (a condition, not a
  // duration; gives up after ten seconds).
  void WaitForALockWait() {
    for (int i = 0; i < 1000; ++i) {
      // A live counter; information_schema.INNODB_TRX is a cached snapshot.
      if (Count("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                "WHERE VARIABLE_NAME = 'INNODB_ROW_LOCK_CURRENT_WAITS'") > 0) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "no transaction started waiting for a lock";
  }

  std::int64_t first_ = 0, second_ = 0;
};

TEST_F(Deadlocks, TheVictimRunsNothingMoreAndCannotCommit) {
  auto victim = Db().Begin(kCtx);
  auto winner = Db().Begin(kCtx);
  ASSERT_TRUE(victim.ok() && winner.ok());
  ASSERT_TRUE(MakeHeavy(*winner).ok());
  ASSERT_TRUE(SetRole(*victim, first_, "victim").ok());
  ASSERT_TRUE(SetRole(*winner, second_, "winner").ok());
  Result<ExecResult> waited = Error{"not run"};
  std::thread blocked([&] { waited = SetRole(*winner, first_, "winner"); });
  WaitForALockWait();
  auto deadlocked = SetRole(*victim, second_, "victim");
  blocked.join();
  ASSERT_FALSE(deadlocked.ok());
  EXPECT_TRUE(IsDeadlock(deadlocked.error())) << deadlocked.error().message;
  ASSERT_TRUE(waited.ok()) << waited.error().message;
  ASSERT_NE(victim->Aborted(), nullptr);

  // The server has rolled the victim back; a statement run now would commit
  // on its own, so the Tx refuses it with the deadlock.
  auto later = victim->Exec(
      "INSERT INTO users (username, email, password, role, created_at, updated_at) "
      "VALUES ('orphan', 'orphan@x', 'h', 'user', NOW(), NOW())");
  ASSERT_FALSE(later.ok());
  EXPECT_TRUE(IsDeadlock(later.error()));
  EXPECT_TRUE(IsDeadlock(victim->QueryRow("SELECT 1").error()));
  auto committed = victim->Commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_TRUE(IsDeadlock(committed.error())) << committed.error().message;
  ASSERT_TRUE(winner->Commit().ok());

  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE username = 'orphan' OR role = 'victim'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE role = 'winner'"), 2);
}

TEST_F(Deadlocks, InTxRunsTheVictimAgainFromBegin) {
  int attempts = 0;
  std::thread other;
  Result<void> other_result = Error{"not run"};
  auto result = Db().InTx(kCtx, [&](Tx& tx) -> Result<std::string> {
    ++attempts;
    // A locking read, so the second attempt sees what the winner committed.
    auto row = tx.QueryRow("SELECT role FROM users WHERE id = ? FOR UPDATE", {first_});
    if (!row) return row.error();
    std::string seen;
    if (auto r = (*row)->Scan(seen); !r) return r.error();
    if (auto r = SetRole(tx, first_, "retried"); !r) return r.error();
    if (attempts == 1) {
      other = std::thread([&] {
        other_result = Db().InTx(kCtx, [&](Tx& winner) -> Result<void> {
          if (auto r = MakeHeavy(winner); !r) return r;
          if (auto r = SetRole(winner, second_, "winner"); !r) return r.error();
          if (auto r = SetRole(winner, first_, "winner"); !r) return r.error();
          return {};
        });
      });
      WaitForALockWait();
    }
    if (auto r = SetRole(tx, second_, "retried"); !r) return r.error();
    return seen;
  });
  other.join();
  ASSERT_TRUE(other_result.ok()) << other_result.error().message;
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(*result, "winner");  // read again after the first attempt was rolled back
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE role = 'retried'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE username LIKE 'heavy%'"), 8);
}

TEST_F(DatabaseIntegration, PreparedStatementsAreCachedPerConnection) {
  // A pool of its own, so the connection starts with an empty cache.
  auto own = Database::Open(SharedTestDatabase().Dsn());
  ASSERT_TRUE(own.ok());
  auto conn = (*own)->Acquire(kCtx);
  ASSERT_TRUE(conn.ok());
  std::int64_t prepared_before = SessionStatus(*conn, "COM_STMT_PREPARE");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(conn->Query("SELECT COUNT(*) FROM users WHERE id = ?", {i}).ok());
  EXPECT_EQ(SessionStatus(*conn, "COM_STMT_PREPARE") - prepared_before, 1);

  // IN lists of different lengths are different statements, each correct.
  AddUser("u1", "u1", Db().Now());
  AddUser("u2", "u2", Db().Now());
  for (std::size_t n : {1u, 3u}) {
    Params ids;
    for (std::size_t i = 1; i <= n; ++i) ids.emplace_back(std::to_string(i));  // ids bound as text
    auto row = conn->QueryRow("SELECT COUNT(*) FROM users WHERE id IN (" + Placeholders(n) + ")", ids);
    ASSERT_TRUE(row.ok() && *row) << (row.ok() ? "" : row.error().message);
    std::int64_t count = 0;
    ASSERT_TRUE((*row)->Scan(count).ok());
    EXPECT_EQ(count, n == 1 ? 1 : 2);
  }

  // The cache is bounded: beyond its 256 entries the least recently used
  // statement is closed. Cached so far: the status query, the id query and
  // the two IN lists; then 300 new ones and the status query once more.
  constexpr int kCacheCap = 256;
  std::int64_t closed_before = SessionStatus(*conn, "COM_STMT_CLOSE");
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(conn->Query("SELECT " + std::to_string(i)).ok());
  std::int64_t closed = SessionStatus(*conn, "COM_STMT_CLOSE") - closed_before;
  EXPECT_EQ(closed, 4 + 300 + 1 - kCacheCap);
  // The evicted statements prepare again on use.
  ASSERT_TRUE(conn->Query("SELECT COUNT(*) FROM users WHERE id = ?", {1}).ok());
}

TEST_F(DatabaseIntegration, ResetTablesEmptiesTablesAndRestartsKeys) {
  auto id = AddUser("gone", "gone", Db().Now());
  ASSERT_TRUE(
      Db().Exec(kCtx, "INSERT INTO likes (user_id, resource_type, resource_id) VALUES (1, 'tool', 1)").ok());
  ASSERT_TRUE(Db().Exec(kCtx, "DELETE FROM users WHERE id = ?", {id}).ok());  // empty, but the key moved on
  ASSERT_TRUE(lorvane::testing::ResetTables(Db()).ok());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM likes"), 0);
  EXPECT_EQ(AddUser("first", "first", Db().Now()), 1);
}

TEST(DatabasePool, CallerWaitsWhileAllConnectionsAreInUse) {
  auto opened = Database::Open(SharedTestDatabase().Dsn(), PoolOptions{.max_open = 2, .max_idle = 2});
  ASSERT_TRUE(opened.ok());
  auto db = *opened;
  auto first = db->Acquire(kCtx);
  auto second = db->Acquire(kCtx);
  ASSERT_TRUE(first.ok() && second.ok());

  std::atomic<bool> third_acquired{false};
  std::thread third([&] {
    auto conn = db->Acquire(kCtx);
    EXPECT_TRUE(conn.ok());
    third_acquired = true;
  });
  // However long the third caller runs, it must not get a third connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(third_acquired);
  EXPECT_EQ(db->Stats().open, 2);
  { Conn released = std::move(*first); }
  third.join();
  EXPECT_TRUE(third_acquired);
  EXPECT_EQ(db->Stats().open, 2);

  // A cancelled request stops waiting with an error.
  auto held = db->Acquire(kCtx);
  ASSERT_TRUE(held.ok());
  Context request;
  Result<Conn> waited = Error{"not run"};
  std::thread waiter([&] { waited = db->Acquire(request); });
  request.Cancel();
  waiter.join();
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().message, "request cancelled");
  EXPECT_TRUE(IsCancelled(waited.error()));

  ASSERT_TRUE(db->Close().ok());
  auto after = db->Query(kCtx, "SELECT 1");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message, "the database is closed");
}

// Waits until `sql` counts more than zero (a condition, not a duration; gives
// up after ten seconds).
bool WaitFor(Database& db, std::string_view sql) {
  for (int i = 0; i < 1000; ++i) {
    auto row = db.QueryRow(kCtx, sql);
    std::int64_t n = 0;
    if (row.ok() && *row && (*row)->Scan(n).ok() && n > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DatabaseCancel, ACancelledStatementStopsAndFreesItsConnection) {
  auto opened = Database::Open(SharedTestDatabase().Dsn(), PoolOptions{.max_open = 1, .max_idle = 1});
  ASSERT_TRUE(opened.ok());
  auto db = *opened;
  // A side connection holds the table, so the statement below waits.
  auto side = SharedDatabase()->Acquire(kCtx);
  ASSERT_TRUE(side.ok());
  ASSERT_TRUE(side->Exec("LOCK TABLES likes WRITE").ok());

  Context request;
  std::promise<Result<Rows>> outcome;
  auto finished = outcome.get_future();
  std::thread worker([&] { outcome.set_value(db->Query(request, "SELECT COUNT(*) FROM likes")); });
  ASSERT_TRUE(WaitFor(*SharedDatabase(),
                      "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                      "WHERE INFO = 'SELECT COUNT(*) FROM likes' AND STATE LIKE 'Waiting for table%'"));
  EXPECT_EQ(db->Stats().in_use, 1);

  request.Cancel();
  bool stopped = finished.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  // Let a worker that was not stopped finish before the test ends.
  ASSERT_TRUE(side->Exec("UNLOCK TABLES").ok());
  worker.join();
  ASSERT_TRUE(stopped) << "the statement kept its connection after the cancel";
  auto result = finished.get();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(IsCancelled(result.error())) << result.error().message;
  // A cancelled request is no unavailable database.
  EXPECT_EQ(result.error().kind, ErrorKind::Internal);
  EXPECT_EQ(db->Stats().in_use, 0);

  // The one connection the pool may open is free for the next request.
  auto next = db->QueryRow(kCtx, "SELECT COUNT(*) FROM likes");
  ASSERT_TRUE(next.ok()) << next.error().message;
}

TEST(DatabaseLimits, EveryConnectionHasTheStatementTimeLimit) {
  for (auto [params, limit_ms] : {std::pair{"", 20000}, std::pair{"&maxStatementTime=1500ms", 1500}}) {
    auto opened = Database::Open(SharedTestDatabase().Dsn() + params);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    std::vector<Conn> held;  // two connections, so not only the first has it
    for (int i = 0; i < 2; ++i) {
      auto conn = (*opened)->Acquire(kCtx);
      ASSERT_TRUE(conn.ok());
      held.push_back(std::move(*conn));
      auto row = held.back().QueryRow("SELECT CAST(@@max_statement_time * 1000 AS SIGNED)");
      ASSERT_TRUE(row.ok() && *row);
      std::int64_t ms = 0;
      ASSERT_TRUE((*row)->Scan(ms).ok());
      EXPECT_EQ(ms, limit_ms) << params;
    }
  }
  // The server stops a statement that waits longer.
  auto opened = Database::Open(SharedTestDatabase().Dsn() + "&maxStatementTime=200ms");
  ASSERT_TRUE(opened.ok());
  auto side = SharedDatabase()->Acquire(kCtx);
  ASSERT_TRUE(side.ok());
  ASSERT_TRUE(side->Exec("LOCK TABLES likes WRITE").ok());
  auto stopped = (*opened)->Query(kCtx, "SELECT COUNT(*) FROM likes");
  ASSERT_TRUE(side->Exec("UNLOCK TABLES").ok());
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, 1969) << stopped.error().message;  // max_statement_time exceeded
}

std::int64_t ConnectionId(Conn& conn) {
  auto row = conn.QueryRow("SELECT CONNECTION_ID()");
  EXPECT_TRUE(row.ok() && *row);
  std::int64_t id = 0;
  if (row.ok() && *row) {
    EXPECT_TRUE((*row)->Scan(id).ok());
  }
  return id;
}

void Kill(std::int64_t id) {
  auto killed = lorvane::testing::RunSqlAsRoot("", "KILL " + std::to_string(id) + ";");
  ASSERT_TRUE(killed.ok()) << killed.error().message;
}

TEST(DatabaseRecovery, KilledConnectionIsDroppedAndTheNextRequestSucceeds) {
  auto opened = Database::Open(SharedTestDatabase().Dsn());
  ASSERT_TRUE(opened.ok());
  auto db = *opened;

  // Killed while held: the statement fails with the client's text, the
  // connection is not returned, and the next request gets a fresh one.
  std::int64_t killed_id = 0;
  {
    auto conn = db->Acquire(kCtx);
    ASSERT_TRUE(conn.ok());
    killed_id = ConnectionId(*conn);
    Kill(killed_id);
    auto lost = conn->Query("SELECT 1");
    ASSERT_FALSE(lost.ok());
    EXPECT_FALSE(lost.error().message.empty());
    EXPECT_TRUE(IsConnectionLost(lost.error())) << lost.error().code;
    EXPECT_EQ(lost.error().kind, ErrorKind::Unavailable);
  }
  EXPECT_EQ(db->Stats().open, 0);
  {
    auto conn = db->Acquire(kCtx);
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    EXPECT_NE(ConnectionId(*conn), killed_id);
  }

  // Killed while idle in the pool: the pool notices before handing it out.
  std::int64_t idle_id = 0;
  {
    auto conn = db->Acquire(kCtx);
    ASSERT_TRUE(conn.ok());
    idle_id = ConnectionId(*conn);
  }
  Kill(idle_id);
  // Wait for the server to finish the kill (a condition, not a duration).
  for (;;) {
    auto other = Database::Open(SharedTestDatabase().Dsn(), PoolOptions{.max_open = 1, .max_idle = 0});
    ASSERT_TRUE(other.ok());
    auto row = (*other)->QueryRow(kCtx, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?",
                                  {idle_id});
    ASSERT_TRUE(row.ok() && *row);
    std::int64_t alive = 1;
    ASSERT_TRUE((*row)->Scan(alive).ok());
    if (alive == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto conn = db->Acquire(kCtx);
  ASSERT_TRUE(conn.ok()) << conn.error().message;
  auto row = conn->QueryRow("SELECT CONNECTION_ID()");
  ASSERT_TRUE(row.ok()) << row.error().message;
  std::int64_t fresh = 0;
  ASSERT_TRUE((*row)->Scan(fresh).ok());
  EXPECT_NE(fresh, idle_id);
}

// With no idle connections allowed, a connection that comes back while a
// caller waits goes to that caller rather than being closed and replaced.
TEST(DatabasePool, ReturnedConnectionGoesToAWaitingCaller) {
  auto opened = Database::Open(SharedTestDatabase().Dsn(), PoolOptions{.max_open = 1, .max_idle = 0});
  ASSERT_TRUE(opened.ok());
  auto db = *opened;
  auto connection_id = [](Conn& conn) {
    std::int64_t id = 0;
    auto row = conn.QueryRow("SELECT CONNECTION_ID()");
    EXPECT_TRUE(row.ok() && *row && (**row).Scan(id).ok());
    return id;
  };
  auto first = db->Acquire(kCtx);
  ASSERT_TRUE(first.ok()) << first.error().message;
  std::int64_t first_id = connection_id(*first);

  std::int64_t waiter_id = 0;
  std::thread waiter([&] {
    auto conn = db->Acquire(kCtx);
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    waiter_id = connection_id(*conn);
  });
  while (db->Stats().waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { Conn released = std::move(*first); }
  waiter.join();
  EXPECT_EQ(waiter_id, first_id);
}

// A transaction whose connection is lost, before a statement or before COMMIT,
// may or may not have been written: it is reported, never run again.
TEST_F(DatabaseIntegration, InTxDoesNotRetryAfterALostConnection) {
  for (bool kill_before_commit : {false, true}) {
    SCOPED_TRACE(kill_before_commit ? "lost before COMMIT" : "lost before a statement");
    int attempts = 0;
    auto result = Db().InTx(kCtx, [&](Tx& tx) -> Result<void> {
      ++attempts;
      auto row = tx.QueryRow("SELECT CONNECTION_ID()");
      if (!row) return row.error();
      std::int64_t id = 0;
      if (auto r = (*row)->Scan(id); !r) return r;
      Kill(id);
      if (kill_before_commit) return {};
      auto r = tx.Exec("DO 1");
      if (!r) return r.error();
      return {};
    });
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(IsConnectionLost(result.error())) << result.error().message;
    EXPECT_EQ(result.error().kind, ErrorKind::Unavailable);
    EXPECT_EQ(attempts, 1);
  }
}

// A throwaway server of its own on another port: restarting the shared test
// server would disturb the other test binaries.
class ThrowawayServer : public ::testing::Test {
 protected:
  // Next to this run's test server, so parallel runs on other ports do not collide.
  static unsigned Port() { return lorvane::testing::TestDbPort() + 1; }
  static int Script(const std::string& args) { return lorvane::testing::RunDbScript(args); }
  static std::string Dsn(std::string_view params = "parseTime=true&loc=Local") {
    return "root@tcp(127.0.0.1:" + std::to_string(Port()) + ")/mysql?" + std::string(params);
  }
  void SetUp() override {
    // A leftover of this checkout's own server is stopped; anything else on
    // the port stops the test.
    Script("stop dbrestart");
    auto free = lorvane::testing::EnsurePortFree(Port());
    ASSERT_TRUE(free) << free.error().message;
    ASSERT_EQ(Script("start dbrestart " + std::to_string(Port())), 0);
  }
  void TearDown() override { Script("stop dbrestart"); }
};

TEST_F(ThrowawayServer, RequestsSucceedAgainAfterTheServerComesBack) {
  auto opened = Database::Open(Dsn());
  ASSERT_TRUE(opened.ok());
  auto db = *opened;
  auto fill_pool = [&] {
    auto a = db->Acquire(kCtx);
    auto b = db->Acquire(kCtx);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE(a->Query("SELECT 1").ok() && b->Query("SELECT 1").ok());
  };
  fill_pool();
  EXPECT_EQ(db->Stats().idle, 2);

  // Restarted between two requests: the stale idle connections are noticed
  // and replaced, and the next request succeeds.
  ASSERT_EQ(Script("stop dbrestart"), 0);
  ASSERT_EQ(Script("start dbrestart " + std::to_string(Port())), 0);
  auto after_restart = db->Query(kCtx, "SELECT 1");
  ASSERT_TRUE(after_restart.ok()) << after_restart.error().message;

  // During an outage requests fail with the client's text; afterwards they work.
  fill_pool();
  ASSERT_EQ(Script("stop dbrestart"), 0);
  auto during = db->Query(kCtx, "SELECT 1");
  ASSERT_FALSE(during.ok());
  EXPECT_NE(during.error().message.find("Can't connect to server on '127.0.0.1'"), std::string::npos)
      << during.error().message;
  EXPECT_EQ(during.error().kind, ErrorKind::Unavailable);
  ASSERT_EQ(Script("start dbrestart " + std::to_string(Port())), 0);
  auto back = db->Query(kCtx, "SELECT 1");
  ASSERT_TRUE(back.ok()) << back.error().message;
}

// Every pooled connection is strict, whatever the server's default: on a lax
// server an over-long text would be cut to its column with only a warning.
TEST_F(ThrowawayServer, ConnectionsAreStrictOnALaxServer) {
  auto setup = Database::Open(Dsn());
  ASSERT_TRUE(setup.ok());
  ASSERT_TRUE((*setup)->Exec(kCtx, "SET GLOBAL sql_mode = ''").ok());
  ASSERT_TRUE((*setup)->Exec(kCtx, "CREATE DATABASE IF NOT EXISTS lax").ok());
  ASSERT_TRUE((*setup)->Exec(kCtx, "CREATE TABLE IF NOT EXISTS lax.cut (s VARCHAR(3))").ok());

  auto opened = Database::Open(Dsn());  // connections made after the change
  ASSERT_TRUE(opened.ok());
  auto mode = (*opened)->QueryRow(kCtx, "SELECT @@SESSION.sql_mode");
  ASSERT_TRUE(mode.ok() && *mode);
  std::string text;
  ASSERT_TRUE((*mode)->Scan(text));
  EXPECT_NE(text.find("STRICT_TRANS_TABLES"), std::string::npos) << text;
  auto inserted = (*opened)->Exec(kCtx, "INSERT INTO lax.cut (s) VALUES (?)", {std::string("abcd")});
  EXPECT_FALSE(inserted.ok());
}

// A server that stops answering (here: stopped with SIGSTOP) holds a
// statement only until the read timeout, then the connection is given up.
TEST_F(ThrowawayServer, AFrozenServerHoldsAStatementOnlyUntilTheReadTimeout) {
  auto opened = Database::Open(Dsn("readTimeout=1s&writeTimeout=1s"));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto db = *opened;
  auto conn = db->Acquire(kCtx);
  ASSERT_TRUE(conn.ok()) << conn.error().message;
  ASSERT_TRUE(conn->Query("SELECT 1").ok());

  std::ifstream pid_file(LORVANE_SOURCE_DIR "/.data/mariadb-dbrestart/mysqld.pid");
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  test::FrozenProcess frozen_server(pid);
  ASSERT_TRUE(frozen_server.Stopped()) << "the server did not stop";
  auto frozen = conn->Query("SELECT 1");
  ASSERT_FALSE(frozen.ok());
  EXPECT_TRUE(IsConnectionLost(frozen.error())) << frozen.error().message;
}

// A data source that lists two servers uses the first, moves to the second
// when the first goes away, and stays there when the first comes back.
TEST_F(ThrowawayServer, ListedNodesAreUsedInOrderAndLeftOnlyWhenOneFails) {
  const unsigned first = Port(), second = lorvane::testing::TestDbPort();
  auto opened = Database::Open("root@tcp(127.0.0.1:" + std::to_string(first) +
                               ",127.0.0.1:" + std::to_string(second) + ")/mysql?parseTime=true");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto db = *opened;
  auto port = [&] {
    auto row = db->QueryRow(kCtx, "SELECT @@port");
    std::int64_t value = -1;
    if (row.ok() && *row) {
      EXPECT_TRUE((*row)->Scan(value).ok());
    }
    EXPECT_TRUE(row.ok()) << row.error().message;
    return value;
  };
  EXPECT_EQ(port(), first);
  EXPECT_TRUE(db->Reachable(std::chrono::seconds(2)));

  ASSERT_EQ(Script("stop dbrestart"), 0);
  EXPECT_EQ(port(), second);  // the idle connection is found dead, the next node answers
  EXPECT_TRUE(db->Reachable(std::chrono::seconds(2)));

  ASSERT_EQ(Script("start dbrestart " + std::to_string(first)), 0);
  EXPECT_EQ(port(), second);  // no move back while the current node serves
}

TEST(NewDatabase, ReportsOpenAndPingFailuresInItsOwnWords) {
  auto bad = NewDatabase("root@tcp(127.0.0.1:3306)/x?foo=bar");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "failed to open database: unknown parameter \"foo\"");

  auto down = NewDatabase("root@tcp(127.0.0.1:1)/x?parseTime=true&loc=Local");
  ASSERT_FALSE(down.ok());
  // The client's own text follows the prefix.
  EXPECT_EQ(down.error().message.rfind("failed to ping database: Can't connect to server on '127.0.0.1'", 0),
            0u)
      << down.error().message;
  EXPECT_EQ(down.error().kind, ErrorKind::Unavailable);
  // A refused setting is no unavailable database.
  EXPECT_EQ(bad.error().kind, ErrorKind::Internal);

  auto good = NewDatabase(SharedTestDatabase().Dsn());
  ASSERT_TRUE(good.ok()) << good.error().message;
  auto row = (*good)->QueryRow(kCtx, "SELECT 1 + 1");
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(std::get<std::int64_t>((*row)->At(0)), 2);
}

}  // namespace
}  // namespace lorvane::db
