#pragma once
// The shared database handle: a pool of MariaDB connections running `?`
// statements as server-side prepared statements cached per connection.
// Repositories see only this header; mysql.h stays in the .cpp.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "utils/context.hpp"
#include "utils/date_time.hpp"
#include "utils/result.hpp"

namespace lorvane::db {

// A statement parameter: NULL, a 64-bit integer, text or a date-time (sent as
// wall-clock time of the data source's zone).
class Param {
 public:
  using Value = std::variant<std::nullptr_t, std::int64_t, std::string, DateTime>;
  Param(std::nullptr_t) : v_(nullptr) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Param(I i) : v_(static_cast<std::int64_t>(i)) {}
  Param(bool b) : v_(static_cast<std::int64_t>(b ? 1 : 0)) {}
  Param(std::string s) : v_(std::move(s)) {}
  Param(std::string_view s) : v_(std::string(s)) {}
  Param(const char* s) : v_(std::string(s)) {}
  Param(const DateTime& t) : v_(t) {}
  template <class T>
  Param(const std::optional<T>& o) : Param(o ? Param(*o) : Param(nullptr)) {}
  const Value& value() const { return v_; }

 private:
  Value v_;
};
using Params = std::vector<Param>;

// One column value as read: NULL, integer, floating point, text or date-time.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string, DateTime>;

class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Cell> cells)
      : columns_(std::move(columns)), cells_(std::move(cells)) {}

  std::size_t Size() const { return cells_.size(); }
  const Cell& At(std::size_t i) const { return cells_.at(i); }
  bool IsNull(std::size_t i) const { return std::holds_alternative<std::monostate>(cells_.at(i)); }
  std::string_view ColumnName(std::size_t i) const;

  // Reads the columns in order into the outputs. Plain outputs (int64_t, int,
  // std::string, DateTime, bool) refuse NULL; std::optional<...>
  // outputs take NULL as empty. Integers and texts convert into each other.
  template <class... T>
  Result<void> Scan(T&... out) const {
    if (sizeof...(T) > cells_.size()) {
      return Error{"cannot read " + std::to_string(sizeof...(T)) + " values from a row of " +
                   std::to_string(cells_.size()) + " columns"};
    }
    std::size_t i = 0;
    Result<void> r;
    ((r ? (r = ScanOne(i, out), ++i, 0) : 0), ...);
    return r;
  }

 private:
  Result<void> ScanOne(std::size_t i, std::int64_t& out) const;
  Result<void> ScanOne(std::size_t i, int& out) const;
  Result<void> ScanOne(std::size_t i, bool& out) const;
  Result<void> ScanOne(std::size_t i, std::string& out) const;
  Result<void> ScanOne(std::size_t i, DateTime& out) const;
  template <class T>
  Result<void> ScanOne(std::size_t i, std::optional<T>& out) const {
    if (IsNull(i)) {
      out.reset();
      return {};
    }
    T value{};
    auto r = ScanOne(i, value);
    if (r) out = std::move(value);
    return r;
  }
  // "column 2 (nickname): cannot read NULL as text[: why]"
  Error CannotRead(std::size_t i, std::string_view as, std::string_view why = {}) const;

  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Cell> cells_;
};

struct Rows {
  std::shared_ptr<const std::vector<std::string>> columns;
  std::vector<Row> rows;
  bool empty() const { return rows.empty(); }
  std::size_t size() const { return rows.size(); }
  auto begin() const { return rows.begin(); }
  auto end() const { return rows.end(); }
};

struct ExecResult {
  std::int64_t last_insert_id = 0;
  std::int64_t rows_affected = 0;
};

class Pool;
struct Connection;
class Tx;

// How often a transaction that lost a deadlock runs again (see InTx).
inline constexpr int kDeadlockRetries = 3;

// A pooled connection held for a short run of statements; it goes back to the
// pool when this object dies. A request holds at most one at a time.
class Conn {
 public:
  Conn(Conn&&) noexcept;
  Conn& operator=(Conn&&) noexcept;
  ~Conn();

  Result<Rows> Query(std::string_view sql, const Params& params = {});
  // The first row, or nothing when the statement found none.
  Result<std::optional<Row>> QueryRow(std::string_view sql, const Params& params = {});
  Result<ExecResult> Exec(std::string_view sql, const Params& params = {});

  // Starts a transaction on this connection. The Tx uses the connection until
  // it ends, so it must end before this Conn is moved or dies.
  Result<Tx> Begin();
  // Runs fn(Tx&) -> Result<T> in a transaction on this connection, as
  // Database::InTx does.
  template <class F>
  auto InTx(F&& fn) -> std::invoke_result_t<F&, Tx&>;

 private:
  friend class Pool;
  friend class Database;
  friend class Tx;
  Conn(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, Context ctx);
  Result<void> RunInTx(const std::function<Result<void>(Tx&)>& body);
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  Context ctx_;
};

// A transaction on one connection. Rolls back on every way out that does not
// commit. When the database ends the transaction itself (a deadlock, a lost
// connection, a lock wait timeout where the server rolls back), the Tx keeps
// that error: every later statement and Commit return it, so nothing runs
// outside the transaction that was meant to hold it.
class Tx {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) = delete;
  ~Tx();

  Result<Rows> Query(std::string_view sql, const Params& params = {});
  Result<std::optional<Row>> QueryRow(std::string_view sql, const Params& params = {});
  Result<ExecResult> Exec(std::string_view sql, const Params& params = {});
  Result<void> Commit();
  Result<void> Rollback();

  // The error with which the database ended this transaction, or null.
  const Error* Aborted() const { return aborted_ ? &*aborted_ : nullptr; }

 private:
  friend class Conn;
  friend class Database;
  Tx(Conn* conn, std::unique_ptr<Conn> owned);
  template <class R>
  R Checked(R result);
  void NoteFailure(const Error& error);
  std::optional<Error> Refused() const;
  void End();

  std::unique_ptr<Conn> owned_;  // set when the Tx took a connection of its own
  Conn* conn_ = nullptr;         // null once the transaction has ended
  std::optional<Error> aborted_;
};

struct PoolOptions {
  int max_open = 25;
  int max_idle = 10;
  std::chrono::seconds max_lifetime{300};
};

struct PoolStats {
  int open = 0;
  int idle = 0;
  int in_use = 0;
  // Prepared statements kept by the idle connections.
  int idle_statements = 0;
  // Callers waiting for a connection to come back.
  int waiting = 0;
  // Callers that have had to wait, since the pool was opened.
  std::uint64_t waits = 0;
};

class Database {
 public:
  // Parses the data source and sets up the pool; connects lazily.
  static Result<std::shared_ptr<Database>> Open(std::string_view dsn, PoolOptions options = {});
  ~Database();

  Result<void> Ping(const Context& ctx);
  // Waits for a free connection while all are in use (until ctx is cancelled).
  Result<Conn> Acquire(const Context& ctx);
  Result<Rows> Query(const Context& ctx, std::string_view sql, const Params& params = {});
  Result<std::optional<Row>> QueryRow(const Context& ctx, std::string_view sql, const Params& params = {});
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, const Params& params = {});
  // A transaction on a connection of its own (Conn::Begin starts one on a
  // held connection, so a request keeps to one connection).
  Result<Tx> Begin(const Context& ctx);

  // Runs fn(Tx&), which returns a Result<T>, in a transaction: commits when fn
  // succeeds, rolls back when it fails and returns fn's error unchanged. When
  // the database chose the transaction as a deadlock's victim (in a statement,
  // or at COMMIT, where a Galera node reports a failed certification), it
  // wrote nothing, so it runs again from BEGIN (its reads included) after a
  // short random pause, up to kDeadlockRetries more times. Nothing else is
  // retried: not a lost connection, nor any other failed COMMIT, whose
  // outcome is unknown. fn may therefore run more than once and should do
  // only database work.
  template <class F>
  auto InTx(const Context& ctx, F&& fn) -> std::invoke_result_t<F&, Tx&>;

  // The program's clock in the data source's zone, for values it writes.
  DateTime Now() const;

  Result<void> Close();
  PoolStats Stats() const;
  // The pool's limits, as opened.
  const PoolOptions& Limits() const;

  // Whether the server answers a ping on a connection of the probe's own,
  // outside the pool (so a busy pool never reads as unreachable). Answers
  // within `within`, also when the server is frozen: a ping still running
  // then counts as unanswered. Concurrent callers share one ping in flight.
  bool Reachable(std::chrono::milliseconds within);

 private:
  explicit Database(std::shared_ptr<Pool> pool);
  std::shared_ptr<Pool> pool_;
};

// Opens the pool, pings it, sets the connection's character set, and logs the
// outcome: the start-up step of the server.
Result<std::shared_ptr<Database>> NewDatabase(std::string_view dsn);

// "?, ?, ?" for an IN list of n values (n > 0).
std::string Placeholders(std::size_t n);

template <class F>
auto Conn::InTx(F&& fn) -> std::invoke_result_t<F&, Tx&> {
  using R = std::invoke_result_t<F&, Tx&>;
  std::optional<R> result;
  Result<void> done = RunInTx([&](Tx& tx) -> Result<void> {
    result.emplace(fn(tx));
    if (!*result) return result->error();
    return {};
  });
  if (!done) return done.error();
  return std::move(*result);
}

template <class F>
auto Database::InTx(const Context& ctx, F&& fn) -> std::invoke_result_t<F&, Tx&> {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  return conn->InTx(std::forward<F>(fn));
}

}  // namespace lorvane::db
