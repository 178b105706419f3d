#include "db/database.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <list>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "db/dsn.hpp"
#include "db/errors.hpp"
#include "utils/log.hpp"

namespace lorvane::db {
namespace {

using Clock = std::chrono::steady_clock;

// Each connection keeps at most this many prepared statements; the least
// recently used one is closed to make room.
constexpr std::size_t kStatementCacheSize = 256;
// A connection idle for longer than this is pinged before it is handed out,
// so that requests after a server restart do not fail on stale connections.
constexpr auto kCheckIdleAfter = std::chrono::seconds(1);
// How often a caller waiting for a connection looks at its cancellation flag.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
// Bounds the client's connect attempt when the host does not answer at all.
constexpr unsigned kConnectTimeoutSeconds = 10;

constexpr std::string_view kClosedText = "the database is closed";
constexpr std::string_view kConnDoneText = "the connection has gone back to the pool";
constexpr std::string_view kTxDoneText = "the transaction has already ended";

void InitClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

struct CachedStatement {
  MYSQL_STMT* stmt;
  std::list<std::string>::iterator recency;
};

}  // namespace

// One client connection and its prepared statements.
struct Connection {
  MYSQL* mysql = nullptr;
  Clock::time_point created;
  Clock::time_point returned;
  // Set when the server went away or the protocol state is unknown: such a
  // connection is dropped instead of going back to the pool.
  bool broken = false;
  std::list<std::string> recency;  // statement texts, most recently used first
  std::unordered_map<std::string, CachedStatement> statements;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& entry : statements) mysql_stmt_close(entry.second.stmt);
    if (mysql) mysql_close(mysql);
  }

  // The client's error with its number; a lost connection marks this one
  // for dropping.
  Error Fail() { return Failed(Error{mysql_error(mysql), static_cast<int>(mysql_errno(mysql))}); }
  Error Fail(MYSQL_STMT* stmt) {
    return Failed(Error{mysql_stmt_error(stmt), static_cast<int>(mysql_stmt_errno(stmt))});
  }

 private:
  Error Failed(Error error) {
    if (IsConnectionLost(error)) broken = true;
    return error;
  }
};

namespace {

// ---- Date-times between the program and the wire ----

MYSQL_TIME ToMysqlTime(const DateTime& value, bool utc) {
  MYSQL_TIME m{};
  m.time_type = MYSQL_TIMESTAMP_DATETIME;
  if (value.IsZero()) return m;  // the zero value travels as 0000-00-00 00:00:00
  DateTime t = InZone(value, utc);
  m.year = static_cast<unsigned>(t.year);
  m.month = static_cast<unsigned>(t.month);
  m.day = static_cast<unsigned>(t.day);
  m.hour = static_cast<unsigned>(t.hour);
  m.minute = static_cast<unsigned>(t.minute);
  m.second = static_cast<unsigned>(t.second);
  m.second_part = static_cast<unsigned long>(t.microsecond);
  return m;
}

Cell FromMysqlTime(const MYSQL_TIME& m, enum_field_types type, const DataSource& ds) {
  DateTime t;
  if (m.year != 0 || m.month != 0 || m.day != 0 || m.hour != 0 || m.minute != 0 || m.second != 0 ||
      m.second_part != 0) {
    t = DateTime{static_cast<int>(m.year),        static_cast<int>(m.month),
                 static_cast<int>(m.day),         static_cast<int>(m.hour),
                 static_cast<int>(m.minute),      static_cast<int>(m.second),
                 static_cast<int>(m.second_part), ds.utc};
  }
  if (ds.parse_time) return t;
  return type == MYSQL_TYPE_DATE ? FormatDate(t) : FormatDateTime(t);
}

// ---- Statements ----

Result<MYSQL_STMT*> Prepared(Connection& c, std::string_view sql) {
  std::string key(sql);
  if (auto it = c.statements.find(key); it != c.statements.end()) {
    c.recency.splice(c.recency.begin(), c.recency, it->second.recency);
    return it->second.stmt;
  }
  MYSQL_STMT* stmt = mysql_stmt_init(c.mysql);
  if (stmt == nullptr) return c.Fail();
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error error = c.Fail(stmt);
    mysql_stmt_close(stmt);
    return error;
  }
  my_bool update_max_length = 1;
  mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
  if (c.statements.size() >= kStatementCacheSize) {
    auto oldest = c.statements.find(c.recency.back());
    mysql_stmt_close(oldest->second.stmt);
    c.statements.erase(oldest);
    c.recency.pop_back();
  }
  c.recency.push_front(key);
  c.statements.emplace(std::move(key), CachedStatement{stmt, c.recency.begin()});
  return stmt;
}

// Binds the parameters and executes; the caller then reads or drains the
// result and frees it.
Result<MYSQL_STMT*> Execute(Connection& c, const DataSource& ds, std::string_view sql, const Params& params) {
  auto prepared = Prepared(c, sql);
  if (!prepared) return prepared.error();
  MYSQL_STMT* stmt = *prepared;

  unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != params.size()) {
    return Error{fmt::format("the statement takes {} parameters, {} given", expected, params.size())};
  }
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<MYSQL_TIME> times(params.size());
  std::vector<unsigned long> lengths(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    const Param::Value& v = params[i].value();
    if (std::holds_alternative<std::nullptr_t>(v)) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = const_cast<std::int64_t*>(n);  // input buffers are only read
    } else if (auto* s = std::get_if<std::string>(&v)) {
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(s->data());
      b.buffer_length = lengths[i] = s->size();
      b.length = &lengths[i];
    } else {
      times[i] = ToMysqlTime(std::get<DateTime>(v), ds.utc);
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &times[i];
    }
  }
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) return c.Fail(stmt);
  if (mysql_stmt_execute(stmt) != 0) return c.Fail(stmt);
  return stmt;
}

// Frees the statement's result on every way out of a read.
struct ResultRelease {
  MYSQL_STMT* stmt;
  ~ResultRelease() { mysql_stmt_free_result(stmt); }
};

enum class Kind { Int, Double, Time, Text };

struct Column {
  Kind kind = Kind::Text;
  enum_field_types type = MYSQL_TYPE_NULL;
  bool is_unsigned = false;
  std::int64_t integer = 0;
  double real = 0;
  MYSQL_TIME time{};
  std::vector<char> text;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

Kind KindOf(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return Kind::Int;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Kind::Double;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return Kind::Time;
    default:  // texts, blobs, DECIMAL, TIME, BIT, JSON: as text
      return Kind::Text;
  }
}

Cell ToCell(const Column& col, const DataSource& ds) {
  if (col.is_null) return std::monostate{};
  switch (col.kind) {
    case Kind::Int:
      return col.integer;  // an unsigned BIGINT above the signed range keeps its bits
    case Kind::Double:
      return col.real;
    case Kind::Time:
      return FromMysqlTime(col.time, col.type, ds);
    case Kind::Text:
      break;
  }
  return std::string(col.text.data(), col.length);
}

Result<Rows> ReadRows(Connection& c, const DataSource& ds, MYSQL_STMT* stmt) {
  ResultRelease release{stmt};
  Rows rows;
  if (mysql_stmt_field_count(stmt) == 0) {
    rows.columns = std::make_shared<const std::vector<std::string>>();
    return rows;
  }
  // Storing first makes max_length known, so text buffers fit every row.
  if (mysql_stmt_store_result(stmt) != 0) return c.Fail(stmt);
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> meta(mysql_stmt_result_metadata(stmt),
                                                                &mysql_free_result);
  if (!meta) return c.Fail(stmt);
  unsigned count = mysql_num_fields(meta.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());

  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<Column> cols(count);
  std::vector<MYSQL_BIND> binds(count);
  for (unsigned i = 0; i < count; ++i) {
    names->emplace_back(fields[i].name, fields[i].name_length);
    Column& col = cols[i];
    MYSQL_BIND& b = binds[i];
    col.type = fields[i].type;
    col.kind = KindOf(col.type);
    b.is_null = &col.is_null;
    b.error = &col.error;
    b.length = &col.length;
    switch (col.kind) {
      case Kind::Int:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &col.integer;
        b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
        break;
      case Kind::Double:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &col.real;
        break;
      case Kind::Time:
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &col.time;
        break;
      case Kind::Text:
        // Non-text columns read as text (DECIMAL, TIME) need room for
        // their printed form; max_length covers the rest.
        col.text.resize(std::max<std::size_t>(fields[i].max_length + 1, 64));
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = col.text.data();
        b.buffer_length = col.text.size();
        break;
    }
  }
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return c.Fail(stmt);

  rows.columns = names;
  rows.rows.reserve(mysql_stmt_num_rows(stmt));
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return c.Fail(stmt);
    if (rc == MYSQL_DATA_TRUNCATED) return Error{"a column value was cut short while reading a row"};
    std::vector<Cell> cells;
    cells.reserve(count);
    for (const Column& col : cols) cells.push_back(ToCell(col, ds));
    rows.rows.emplace_back(rows.columns, std::move(cells));
  }
  return rows;
}

Result<Rows> RunQuery(Connection& c, const DataSource& ds, std::string_view sql, const Params& params) {
  auto stmt = Execute(c, ds, sql, params);
  if (!stmt) return stmt.error();
  return ReadRows(c, ds, *stmt);
}

Result<ExecResult> RunExec(Connection& c, const DataSource& ds, std::string_view sql, const Params& params) {
  auto executed = Execute(c, ds, sql, params);
  if (!executed) return executed.error();
  MYSQL_STMT* stmt = *executed;
  ResultRelease release{stmt};
  // A statement that returns rows is drained so the connection stays usable.
  if (mysql_stmt_field_count(stmt) > 0 && mysql_stmt_store_result(stmt) != 0) return c.Fail(stmt);
  return ExecResult{static_cast<std::int64_t>(mysql_stmt_insert_id(stmt)),
                    static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt))};
}

// Transaction control goes over the plain protocol: nothing to bind.
Result<void> RunControl(Connection& c, std::string_view sql) {
  if (mysql_real_query(c.mysql, sql.data(), sql.size()) != 0) return c.Fail();
  return {};
}

bool InTransaction(Connection& c) {
  unsigned status = 0;
  if (mariadb_get_infov(c.mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

// Asks the server whether a transaction is still open: any reply carries the
// session's status flags.
bool TransactionOpen(Connection& c) { return RunControl(c, "DO 0") && InTransaction(c); }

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

// Peeks at the socket without blocking: a closed socket or unexpected bytes
// (the server's goodbye packet) mean the server has dropped this connection.
bool SocketLooksAlive(Connection& c) {
  my_socket fd = mysql_get_socket(c.mysql);
  if (fd < 0) return false;
  char byte;
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::optional<bool> ParseBoolText(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

}  // namespace

// ---- Pool ----

class Pool {
 public:
  Pool(DataSource ds, PoolOptions options) : ds_(std::move(ds)), options_(options) {}

  const DataSource& Source() const { return ds_; }

  Result<std::unique_ptr<Connection>> Get(const Context& ctx) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (closed_) return Error{std::string(kClosedText)};
      if (ctx.Cancelled()) return CancelledError();
      if (!idle_.empty()) {
        // The most recently returned connection: its statements are warm and
        // it is the least likely to need a ping.
        std::unique_ptr<Connection> c = std::move(idle_.back());
        idle_.pop_back();
        auto now = Clock::now();
        lock.unlock();
        if (!Expired(*c, now) && SocketLooksAlive(*c) &&
            (now - c->returned < kCheckIdleAfter || mysql_ping(c->mysql) == 0)) {
          return c;
        }
        bool dead = !Expired(*c, now);
        c.reset();
        lock.lock();
        --open_;
        // A dead idle connection means its server went away; its idle
        // siblings went with it.
        if (dead) DropIdle(lock);
        cv_.notify_all();
        continue;
      }
      if (open_ < options_.max_open) {
        ++open_;
        lock.unlock();
        auto c = Connect();
        if (!c) {
          lock.lock();
          --open_;
          cv_.notify_one();
        }
        return c;
      }
      cv_.wait_for(lock, kWaitSlice);
    }
  }

  void Put(std::unique_ptr<Connection> c) {
    // A connection never goes back with a transaction left open on it.
    if (!c->broken && InTransaction(*c) && !RunControl(*c, "ROLLBACK")) c->broken = true;
    std::vector<std::unique_ptr<Connection>> dropped;
    std::unique_lock lock(mu_);
    if (c->broken) dropped = TakeIdle();
    if (closed_ || c->broken || Expired(*c, Clock::now()) ||
        idle_.size() >= static_cast<std::size_t>(std::max(options_.max_idle, 0))) {
      dropped.push_back(std::move(c));
    } else {
      c->returned = Clock::now();
      idle_.push_back(std::move(c));
    }
    open_ -= static_cast<int>(dropped.size());
    lock.unlock();
    cv_.notify_all();
    // `dropped` closes its connections here, outside the lock.
  }

  Result<void> Close() {
    std::vector<std::unique_ptr<Connection>> dropped;
    {
      std::lock_guard lock(mu_);
      if (closed_) return {};
      closed_ = true;
      dropped = TakeIdle();
      open_ -= static_cast<int>(dropped.size());
    }
    cv_.notify_all();
    return {};
  }

  PoolStats Stats() const {
    std::lock_guard lock(mu_);
    int idle = static_cast<int>(idle_.size());
    return PoolStats{open_, idle, open_ - idle};
  }

 private:
  bool Expired(const Connection& c, Clock::time_point now) const {
    return options_.max_lifetime.count() > 0 && now - c.created >= options_.max_lifetime;
  }

  std::vector<std::unique_ptr<Connection>> TakeIdle() {
    std::vector<std::unique_ptr<Connection>> taken;
    taken.swap(idle_);
    return taken;
  }

  // Closes every idle connection, without holding the lock while closing.
  void DropIdle(std::unique_lock<std::mutex>& lock) {
    auto dropped = TakeIdle();
    open_ -= static_cast<int>(dropped.size());
    lock.unlock();
    dropped.clear();
    lock.lock();
  }

  Result<std::unique_ptr<Connection>> Connect() {
    InitClientLibrary();
    auto c = std::make_unique<Connection>();
    c->mysql = mysql_init(nullptr);
    if (c->mysql == nullptr) return Error{"cannot set up a database connection: out of memory"};

    unsigned protocol = MYSQL_PROTOCOL_TCP;
    unsigned timeout = kConnectTimeoutSeconds;
    unsigned local_infile = 0;
    my_bool reconnect = 0;  // a silent reconnect would lose session state
    mysql_options(c->mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(c->mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(c->mysql, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    mysql_options(c->mysql, MYSQL_OPT_RECONNECT, &reconnect);

    std::string charset = ds_.charset;
    if (charset.empty() && !ds_.collation.empty()) charset = ds_.collation.substr(0, ds_.collation.find('_'));
    if (charset.empty()) charset = "utf8mb4";
    mysql_options(c->mysql, MYSQL_SET_CHARSET_NAME, charset.c_str());
    // Every new connection runs this, so each pooled connection gets the
    // collation, not only the one that start-up talks to.
    std::string init;
    if (!ds_.collation.empty()) {
      init = "SET NAMES " + charset + " COLLATE " + ds_.collation;
      mysql_options(c->mysql, MYSQL_INIT_COMMAND, init.c_str());
    }

    const char* database = ds_.database.empty() ? nullptr : ds_.database.c_str();
    if (mysql_real_connect(c->mysql, ds_.host.c_str(), ds_.user.c_str(), ds_.password.c_str(), database,
                           ds_.port, nullptr, 0) == nullptr) {
      return Error{mysql_error(c->mysql), static_cast<int>(mysql_errno(c->mysql))};
    }
    c->created = c->returned = Clock::now();
    return c;
  }

  const DataSource ds_;
  const PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_ = 0;  // idle, handed out and being connected
  bool closed_ = false;
};

namespace {

void GiveBack(const std::shared_ptr<Pool>& pool, std::unique_ptr<Connection>& conn) {
  if (pool && conn) pool->Put(std::move(conn));
  conn.reset();
}

}  // namespace

// ---- Row ----

std::string_view Row::ColumnName(std::size_t i) const {
  if (!columns_ || i >= columns_->size()) return {};
  return (*columns_)[i];
}

namespace {

// How a value shows in a read failure: texts quoted (long ones cut short),
// numbers as printed.
std::string Describe(const Cell& cell) {
  constexpr std::size_t kShown = 40;
  if (auto* n = std::get_if<std::int64_t>(&cell)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&cell)) return fmt::format("{}", *d);
  if (auto* s = std::get_if<std::string>(&cell)) {
    if (s->size() <= kShown) return fmt::format("\"{}\"", *s);
    return fmt::format("\"{}...\"", std::string_view(*s).substr(0, kShown));
  }
  if (std::holds_alternative<DateTime>(cell)) return "a date-time";
  return "NULL";
}

}  // namespace

Error Row::CannotRead(std::size_t i, std::string_view as, std::string_view why) const {
  std::string text =
      fmt::format("column {} ({}): cannot read {} as {}", i, ColumnName(i), Describe(At(i)), as);
  if (!why.empty()) fmt::format_to(std::back_inserter(text), ": {}", why);
  return Error{std::move(text)};
}

Result<void> Row::ScanOne(std::size_t i, std::int64_t& out) const {
  constexpr std::string_view kAs = "an integer";
  const Cell& cell = At(i);
  if (auto* n = std::get_if<std::int64_t>(&cell)) {
    out = *n;
    return {};
  }
  if (auto* d = std::get_if<double>(&cell)) {
    if (std::trunc(*d) != *d || *d < -9.2e18 || *d > 9.2e18) return CannotRead(i, kAs);
    out = static_cast<std::int64_t>(*d);
    return {};
  }
  if (auto* s = std::get_if<std::string>(&cell)) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), value);
    if (ec == std::errc::result_out_of_range) return CannotRead(i, kAs, "out of range");
    if (s->empty() || ec != std::errc() || end != s->data() + s->size()) return CannotRead(i, kAs);
    out = value;
    return {};
  }
  return CannotRead(i, kAs);  // NULL or a date-time
}

Result<void> Row::ScanOne(std::size_t i, int& out) const {
  std::int64_t wide = 0;
  if (auto r = ScanOne(i, wide); !r) return r;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return CannotRead(i, "a 32-bit integer", "out of range");
  }
  out = static_cast<int>(wide);
  return {};
}

Result<void> Row::ScanOne(std::size_t i, double& out) const {
  const Cell& cell = At(i);
  if (auto* d = std::get_if<double>(&cell)) {
    out = *d;
  } else if (auto* n = std::get_if<std::int64_t>(&cell)) {
    out = static_cast<double>(*n);
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    double value = 0;
    auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), value);
    if (s->empty() || ec != std::errc() || end != s->data() + s->size()) return CannotRead(i, "a number");
    out = value;
  } else {
    return CannotRead(i, "a number");
  }
  return {};
}

Result<void> Row::ScanOne(std::size_t i, bool& out) const {
  const Cell& cell = At(i);
  std::optional<bool> value;
  if (auto* n = std::get_if<std::int64_t>(&cell)) {
    if (*n == 0 || *n == 1) value = *n == 1;
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    value = ParseBoolText(*s);
  }
  if (!value) return CannotRead(i, "a boolean");
  out = *value;
  return {};
}

Result<void> Row::ScanOne(std::size_t i, std::string& out) const {
  const Cell& cell = At(i);
  if (auto* s = std::get_if<std::string>(&cell)) {
    out = *s;
  } else if (auto* n = std::get_if<std::int64_t>(&cell)) {
    out = std::to_string(*n);
  } else if (auto* d = std::get_if<double>(&cell)) {
    out = fmt::format("{}", *d);
  } else if (auto* t = std::get_if<DateTime>(&cell)) {
    out = FormatRFC3339(*t);
  } else {
    return CannotRead(i, "text");
  }
  return {};
}

Result<void> Row::ScanOne(std::size_t i, DateTime& out) const {
  const Cell& cell = At(i);
  if (auto* t = std::get_if<DateTime>(&cell)) {
    out = *t;
    return {};
  }
  if (auto* s = std::get_if<std::string>(&cell)) {
    if (auto t = ParseDateTime(*s)) {
      out = *t;
      return {};
    }
  }
  return CannotRead(i, "a date-time");
}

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
  if (ctx_.Cancelled()) return CancelledError();
  return RunQuery(*conn_, pool_->Source(), sql, params);
}

Result<std::optional<Row>> Conn::QueryRow(std::string_view sql, const Params& params) {
  auto rows = Query(sql, params);
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<Row>{};
  return std::optional<Row>{std::move(rows->rows.front())};
}

Result<ExecResult> Conn::Exec(std::string_view sql, const Params& params) {
  if (!conn_) return Error{std::string(kConnDoneText)};
  if (ctx_.Cancelled()) return CancelledError();
  return RunExec(*conn_, pool_->Source(), sql, params);
}

Result<Tx> Conn::Begin() {
  if (!conn_) return Error{std::string(kConnDoneText)};
  if (ctx_.Cancelled()) return CancelledError();
  if (auto r = RunControl(*conn_, "START TRANSACTION"); !r) return r.error();
  return Tx(this, nullptr);
}

Result<void> Conn::RunInTx(const std::function<Result<void>(Tx&)>& body) {
  for (int retry = 0;; ++retry) {
    auto tx = Begin();
    if (!tx) return tx.error();
    Result<void> outcome = body(*tx);
    // A deadlock's victim was rolled back by the server and wrote nothing,
    // whatever the body made of the error.
    const Error* aborted = tx->Aborted();
    if (aborted && IsDeadlock(*aborted) && retry < kDeadlockRetries) {
      (void)tx->Rollback();
      if (auto paused = PauseBeforeRetry(ctx_, retry); !paused) return paused.error();
      continue;
    }
    if (!outcome) return outcome;
    return tx->Commit();
  }
}

// ---- Tx ----

Tx::Tx(Conn* conn, std::unique_ptr<Conn> owned) : owned_(std::move(owned)), conn_(conn) {}

Tx::Tx(Tx&& other) noexcept
    : owned_(std::move(other.owned_)), conn_(std::exchange(other.conn_, nullptr)), aborted_(other.aborted_) {}

Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    if (conn_) (void)Rollback();
    owned_ = std::move(other.owned_);
    conn_ = std::exchange(other.conn_, nullptr);
    aborted_ = other.aborted_;
  }
  return *this;
}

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
  if (c.broken || IsDeadlock(error)) {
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
  if (mysql_ping(conn->conn_->mysql) != 0) return conn->conn_->Fail();
  return {};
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
