#include "db/database.hpp"

#include <algorithm>
#include <random>
#include <thread>
#include <utility>

#include "db/connection.hpp"
#include "db/errors.hpp"
#include "db/pool.hpp"
#include "db/tx_runner.hpp"
#include "utils/log.hpp"

namespace lorvane::db {
namespace {

constexpr std::string_view kConnDoneText = "the connection has gone back to the pool";
constexpr std::string_view kTxDoneText = "the transaction has already ended";

// A short random pause, longer for each retry, so that two transactions
// that deadlocked do not meet again in step; stops when the request is
// cancelled.
Result<void> PauseBeforeRetry(const Context& ctx, int retry) {
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_int_distribution<int> millis(5, 15);
  auto until = Clock::now() + std::chrono::milliseconds(millis(random) * (retry + 1));
  while (Clock::now() < until) {
    if (ctx.Cancelled()) return CancelledError();
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(5)));
  }
  if (ctx.Cancelled()) return CancelledError();
  return {};
}

// Runs one statement while watching its request: a cancel meanwhile has the
// server stop the statement (the statement runs blocking on this thread, so
// another thread sends KILL QUERY), and it fails as cancelled. Registering
// costs a lock (and no allocation after a request's first statement), next
// to a round trip to the server.
template <class Run>
auto Watched(Pool& pool, Connection& c, const Context& ctx, Run&& run) -> decltype(run()) {
  if (ctx.Cancelled()) return CancelledError();
  auto result = [&] {
    auto watch = ctx.OnCancel([&pool, &c] { pool.Kill(c); });
    return run();
  }();  // the watch has ended here, so kill_requested no longer changes
  if (!result && c.kill_requested) return CancelledError();
  return result;
}

void GiveBack(const std::shared_ptr<Pool>& pool, std::unique_ptr<Connection>& conn) {
  if (pool && conn) pool->Put(std::move(conn));
  conn.reset();
}

}  // namespace

// ---- Conn ----

Conn::Conn(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, Context ctx)
    : pool_(std::move(pool)), conn_(std::move(conn)), ctx_(std::move(ctx)) {}

Conn::Conn(Conn&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)), ctx_(other.ctx_) {}

Conn& Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    GiveBack(pool_, conn_);
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    ctx_ = other.ctx_;
  }
  return *this;
}

Conn::~Conn() { GiveBack(pool_, conn_); }

Result<Rows> Conn::Query(std::string_view sql, const Params& params) {
  if (!conn_) return Error{std::string(kConnDoneText)};
  return Watched(*pool_, *conn_, ctx_, [&] { return RunQuery(*conn_, pool_->Source(), sql, params); });
}

Result<std::optional<Row>> Conn::QueryRow(std::string_view sql, const Params& params) {
  auto rows = Query(sql, params);
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<Row>{};
  return std::optional<Row>{std::move(rows->rows.front())};
}

Result<ExecResult> Conn::Exec(std::string_view sql, const Params& params) {
  if (!conn_) return Error{std::string(kConnDoneText)};
  return Watched(*pool_, *conn_, ctx_, [&] { return RunExec(*conn_, pool_->Source(), sql, params); });
}

Result<Tx> Conn::Begin() {
  if (!conn_) return Error{std::string(kConnDoneText)};
  if (ctx_.Cancelled()) return CancelledError();
  if (auto r = RunControl(*conn_, "START TRANSACTION"); !r) return r.error();
  return Tx(this, nullptr);
}

Result<void> Conn::RunInTx(const std::function<Result<void>(Tx&)>& body) {
  return RunTransaction([this] { return Begin(); }, body,
                        [this](int retry) { return PauseBeforeRetry(ctx_, retry); });
}

// ---- Tx ----

Tx::Tx(Conn* conn, std::unique_ptr<Conn> owned) : owned_(std::move(owned)), conn_(conn) {}

Tx::Tx(Tx&& other) noexcept
    : owned_(std::move(other.owned_)), conn_(std::exchange(other.conn_, nullptr)), aborted_(other.aborted_) {}

Tx::~Tx() {
  if (conn_) (void)Rollback();
}

std::optional<Error> Tx::Refused() const {
  if (aborted_) return aborted_;
  if (!conn_ || !conn_->conn_) return Error{std::string(kTxDoneText)};
  return std::nullopt;
}

// Decides, after a failed statement, whether the database has ended the
// transaction. Failures of the program's own (a cancelled request, a wrong
// parameter count) leave it as it was.
void Tx::NoteFailure(const Error& error) {
  Connection& c = *conn_->conn_;
  if (c.broken || c.kill_requested || IsDeadlock(error)) {
    // A connection killed mid-statement is dropped, which ends its
    // transaction too.
    aborted_ = error;
  } else if (error.code > 0 && !TransactionOpen(c)) {
    // Other errors roll back the statement or, by server settings (a lock
    // wait timeout with innodb_rollback_on_timeout), the whole transaction.
    aborted_ = error;
  }
}

template <class R>
R Tx::Checked(R result) {
  if (!result) NoteFailure(result.error());
  return result;
}

void Tx::End() {
  conn_ = nullptr;
  owned_.reset();  // a connection of its own goes back to the pool
}

Result<Rows> Tx::Query(std::string_view sql, const Params& params) {
  if (auto refused = Refused()) return *refused;
  return Checked(conn_->Query(sql, params));
}

Result<std::optional<Row>> Tx::QueryRow(std::string_view sql, const Params& params) {
  if (auto refused = Refused()) return *refused;
  return Checked(conn_->QueryRow(sql, params));
}

Result<ExecResult> Tx::Exec(std::string_view sql, const Params& params) {
  if (auto refused = Refused()) return *refused;
  return Checked(conn_->Exec(sql, params));
}

Result<void> Tx::Commit() {
  if (auto refused = Refused()) {
    if (conn_) End();
    return *refused;
  }
  Connection& c = *conn_->conn_;
  Result<void> committed;
  if (conn_->ctx_.Cancelled()) {
    (void)RunControl(c, "ROLLBACK");
    committed = CancelledError();
  } else {
    committed = RunControl(c, "COMMIT");
  }
  End();
  return committed;
}

Result<void> Tx::Rollback() {
  if (aborted_) {  // the database has rolled it back already
    if (conn_) End();
    return {};
  }
  if (auto refused = Refused()) return *refused;
  auto rolled_back = RunControl(*conn_->conn_, "ROLLBACK");
  End();
  return rolled_back;
}

// ---- Database ----

Database::Database(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

Database::~Database() { (void)Close(); }

Result<std::shared_ptr<Database>> Database::Open(std::string_view dsn, PoolOptions options) {
  auto ds = ParseDataSource(dsn);
  if (!ds) return ds.error();
  auto pool = std::make_shared<Pool>(std::move(*ds), options);
  return std::shared_ptr<Database>(new Database(std::move(pool)));
}

Result<void> Database::Ping(const Context& ctx) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  return db::Ping(*conn->conn_);
}

Result<Conn> Database::Acquire(const Context& ctx) {
  auto c = pool_->Get(ctx);
  if (!c) return c.error();
  return Conn(pool_, std::move(*c), ctx);
}

Result<Rows> Database::Query(const Context& ctx, std::string_view sql, const Params& params) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  return conn->Query(sql, params);
}

Result<std::optional<Row>> Database::QueryRow(const Context& ctx, std::string_view sql,
                                              const Params& params) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  return conn->QueryRow(sql, params);
}

Result<ExecResult> Database::Exec(const Context& ctx, std::string_view sql, const Params& params) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  return conn->Exec(sql, params);
}

Result<Tx> Database::Begin(const Context& ctx) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  auto owned = std::make_unique<Conn>(std::move(*conn));
  auto tx = owned->Begin();
  if (!tx) return tx.error();
  tx->owned_ = std::move(owned);
  return tx;
}

DateTime Database::Now() const { return pool_->Source().utc ? NowUTC() : NowLocal(); }

Result<void> Database::Close() { return pool_->Close(); }

PoolStats Database::Stats() const { return pool_->Stats(); }

const PoolOptions& Database::Limits() const { return pool_->Options(); }

bool Database::Reachable(std::chrono::milliseconds within) { return pool_->Reachable(within); }

Result<std::shared_ptr<Database>> NewDatabase(std::string_view dsn) {
  auto db = Database::Open(
      dsn, PoolOptions{.max_open = 25, .max_idle = 10, .max_lifetime = std::chrono::minutes(5)});
  if (!db) return wrap("failed to open database", db.error());
  auto ctx = Context::Background();
  if (auto r = (*db)->Ping(ctx); !r) {
    (void)(*db)->Close();
    return wrap("failed to ping database", r.error());
  }
  if (auto r = (*db)->Exec(ctx, "SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci"); !r) {
    log::Printf("Warning: failed to set charset to utf8mb4: {}", r.error().message);
  }
  log::Line("Successfully connected to MySQL database with connection pool configured");
  return db;
}

std::string Placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace lorvane::db
