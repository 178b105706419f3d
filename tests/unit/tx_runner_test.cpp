/*
 * Tests RunTransaction against scripted transactions whose begin, body and pause callbacks count
 * their calls in a Log, so each case can check how many attempts started and how many waits came
 * between them. ScriptedTx fails a body statement, marking itself aborted, or fails its COMMIT
 * with a chosen error code. The cases check which codes lead to a retry, how the final error is
 * classified, and that a body's own error or a failing pause stops at once.
 */
#include "db/tx_runner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/errors.hpp"

namespace lorvane::db {
namespace {

// How one attempt of a scripted transaction ends: 0 is success, any other
// number the database's error as the client library reports it.
struct Attempt {
  int in_body = 0;    // a statement of the body fails so (and the database ends the transaction)
  int at_commit = 0;  // COMMIT fails so
};

struct Log {
  int begins = 0, commits = 0, rollbacks = 0, pauses = 0;
};

Error DatabaseError(int code) { return ClientError("error " + std::to_string(code), code); }

class ScriptedTx {
 public:
  ScriptedTx(Attempt attempt, Log& log) : attempt_(attempt), log_(&log) {}
  // Null until a statement has failed, then points at that raw database error; a body error with
  // no such abort is not retried.
  const Error* Aborted() const { return aborted_ ? &*aborted_ : nullptr; }
  Result<void> Commit() {
    ++log_->commits;
    if (attempt_.at_commit != 0) return DatabaseError(attempt_.at_commit);
    return {};
  }
  Result<void> Rollback() {
    ++log_->rollbacks;
    return {};
  }
  // A statement of the body; the database ends the transaction when it fails.
  Result<void> Statement() {
    if (attempt_.in_body == 0) return {};
    aborted_ = DatabaseError(attempt_.in_body);
    // The caller gets the wrapped error while aborted_ keeps the raw one; the cases expect the
    // code to survive the wrap, as the result still carries kServerGone.
    return wrap("failed to like tool", *aborted_);
  }

 private:
  Attempt attempt_;
  Log* log_;
  std::optional<Error> aborted_;
};

struct Case {
  std::string name;
  std::vector<Attempt> attempts;  // the last one repeats
  int want_code;                  // 0: the transaction committed
  ErrorKind want_kind;
  int want_begins;
};

TEST(RunTransaction, RetriesOnlyWhatTheServerRolledBack) {
  // A deadlock every time uses up the retries: one first attempt plus kDeadlockRetries more, each
  // after a pause.
  const int all = kDeadlockRetries + 1;
  const Case cases[] = {
      {"committed at once", {{}}, 0, ErrorKind::Internal, 1},
      {"deadlock at COMMIT, then committed", {{0, kDeadlock}, {}}, 0, ErrorKind::Internal, 2},
      {"deadlock in a statement, then committed", {{kDeadlock, 0}, {}}, 0, ErrorKind::Internal, 2},
      {"deadlock at COMMIT every time", {{0, kDeadlock}}, kDeadlock, ErrorKind::Internal, all},
      {"deadlock in a statement every time", {{kDeadlock, 0}}, kDeadlock, ErrorKind::Internal, all},
      {"connection lost at COMMIT", {{0, kServerLost}, {}}, kServerLost, ErrorKind::Unavailable, 1},
      {"connection lost in a statement", {{kServerGone, 0}, {}}, kServerGone, ErrorKind::Unavailable, 1},
      {"node not ready at COMMIT", {{0, kNodeNotReady}, {}}, kNodeNotReady, ErrorKind::Unavailable, 1},
      {"node not ready in a statement", {{kNodeNotReady, 0}, {}}, kNodeNotReady, ErrorKind::Unavailable, 1},
      {"duplicate key at COMMIT", {{0, kDuplicateKey}, {}}, kDuplicateKey, ErrorKind::Internal, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    auto begin = [&]() -> Result<ScriptedTx> {
      // Begins past the end of the script reuse its last entry, so a one-entry script such as {{0,
      // kDeadlock}} fails the same way on every attempt.
      std::size_t i = std::min<std::size_t>(log.begins, c.attempts.size() - 1);
      ++log.begins;
      return ScriptedTx(c.attempts[i], log);
    };
    auto body = [](ScriptedTx& tx) { return tx.Statement(); };
    auto pause = [&](int retry) -> Result<void> {
      EXPECT_EQ(retry, log.pauses);  // the n-th retry waits as the n-th
      ++log.pauses;
      return {};
    };
    Result<void> result = RunTransaction(begin, body, pause);
    EXPECT_EQ(log.begins, c.want_begins);
    // Exactly one pause comes before each retry, so pauses trail begins by one, and there are none
    // for a single attempt.
    EXPECT_EQ(log.pauses, c.want_begins - 1);
    if (c.want_code == 0) {
      EXPECT_TRUE(result.ok()) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.want_code);
    EXPECT_EQ(result.error().kind, c.want_kind);
  }
}

TEST(RunTransaction, ABodyThatFailsOnItsOwnRollsBackAndIsNotRetried) {
  Log log;
  int begins = 0;
  struct Tx {
    const Error* Aborted() const { return nullptr; }
    Result<void> Commit() { return {}; }
    Result<void> Rollback() { return {}; }
  };
  auto result = RunTransaction(
      [&]() -> Result<Tx> {
        ++begins;
        return Tx{};
      },
      [](Tx&) -> Result<void> { return NotFound("tool not found"); },
      [&](int) -> Result<void> {
        ++log.pauses;
        return {};
      });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "tool not found");
  EXPECT_EQ(result.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(log.pauses, 0);
}

TEST(RunTransaction, ACancelledPauseEndsTheRetries) {
  int begins = 0;
  auto result = RunTransaction(
      [&]() -> Result<ScriptedTx> {
        // Static so the Log outlives each ScriptedTx, which keeps only a pointer to it.
        static Log log;
        ++begins;
        return ScriptedTx(Attempt{0, kDeadlock}, log);
      },
      [](ScriptedTx&) -> Result<void> { return {}; },
      [](int) -> Result<void> { return Error{"request cancelled"}; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "request cancelled");
  EXPECT_EQ(begins, 1);
}

}  // namespace
}  // namespace lorvane::db
