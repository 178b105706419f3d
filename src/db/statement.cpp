/*
 * Runs SQL over the MySQL C client's prepared statements, which each connection caches by SQL
 * text. Prepared finds or prepares a statement, Execute binds the parameters and runs it, and then
 * RunQuery turns the result into rows of Cells through ReadRows, while RunExec stores any result
 * and reports the insert id and affected rows. On each way out of a read, ResultRelease frees the
 * statement's result so the cached statement can run again. RunControl skips preparing and sends
 * its text as a plain query.
 */
#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "db/connection.hpp"
#include "db/mysql_time.hpp"

namespace lorvane::db {
namespace {

// Each connection keeps at most this many prepared statements; the least
// recently used one is closed to make room.
constexpr std::size_t kStatementCacheSize = 256;

Result<MYSQL_STMT*> Prepared(Connection& c, std::string_view sql) {
  // The cache key is the whole SQL text, so two texts that differ only in spacing get two
  // statements.
  std::string key(sql);
  if (auto it = c.statements.find(key); it != c.statements.end()) {
    // splice moves the hit to the front of the recency list without invalidating the list iterator
    // that the map entry keeps.
    c.recency.splice(c.recency.begin(), c.recency, it->second.recency);
    return it->second.stmt;
  }
  MYSQL_STMT* stmt = mysql_stmt_init(c.mysql);
  if (stmt == nullptr) return c.Fail();
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    // The error is read from the statement before it is closed, because closing would lose it.
    Error error = c.Fail(stmt);
    mysql_stmt_close(stmt);
    return error;
  }
  my_bool update_max_length = 1;
  // Without this attribute mysql_stmt_store_result leaves max_length at zero, and ReadRows sizes
  // its text buffers from max_length.
  mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
  // Eviction happens before insertion, so the cache never holds more than 256 statements; the back
  // of the recency list is the least recently used key, and the map entry and list node are
  // removed together.
  if (c.statements.size() >= kStatementCacheSize) {
    auto oldest = c.statements.find(c.recency.back());
    mysql_stmt_close(oldest->second.stmt);
    c.statements.erase(oldest);
    c.recency.pop_back();
  }
  // The key goes to the front first so that begin() is its own node, which the map entry then
  // keeps.
  c.recency.push_front(key);
  c.statements.emplace(std::move(key), Connection::CachedStatement{stmt, c.recency.begin()});
  return stmt;
}

// Binds the parameters and executes; the caller then reads or drains the
// result and frees it.
Result<MYSQL_STMT*> Execute(Connection& c, const DataSource& ds, std::string_view sql, const Params& params) {
  auto prepared = Prepared(c, sql);
  if (!prepared) return prepared.error();
  MYSQL_STMT* stmt = *prepared;

  unsigned long expected = mysql_stmt_param_count(stmt);
  // A count mismatch is refused before binding, e.g. "the statement takes 2 parameters, 3 given".
  if (expected != params.size()) {
    return Error{fmt::format("the statement takes {} parameters, {} given", expected, params.size())};
  }
  // All three vectors are sized once, before any bind takes addresses inside them; a later resize
  // would leave the binds pointing at freed memory. They and the caller's params must live until
  // mysql_stmt_execute, which happens inside this function.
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
      // lengths[i] is what b.length points at, so the client reads the text's length from there.
      b.buffer_length = lengths[i] = s->size();
      b.length = &lengths[i];
    } else {
      ToMysqlTime(std::get<DateTime>(v), ds.utc, times[i]);
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &times[i];
    }
  }
  // A statement with no parameters skips binding, since binds.data() would have nothing to point
  // at.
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

// One result column's output slot: the fetch writes the value into integer, real, time or text by
// kind, and sets is_null, error and length. The binds keep its addresses, so the cols vector must
// not move after binding.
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

// Chooses which of the four C++ forms a server type is fetched into; e.g. YEAR reads as an integer
// and DECIMAL as text.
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
      // A DATE column is flagged so it is converted as a date with no time of day.
      return FromMysqlTime(col.time, col.type == MYSQL_TYPE_DATE, ds);
    case Kind::Text:
      break;
  }
  // The copy is bounded by the fetched length, not by a terminating zero, so texts with embedded
  // zero bytes stay whole.
  return std::string(col.text.data(), col.length);
}

Result<Rows> ReadRows(Connection& c, const DataSource& ds, MYSQL_STMT* stmt) {
  ResultRelease release{stmt};
  Rows rows;
  // A statement without a result set gives an empty, non-null column list and no rows.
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
  // After store_result the row count is known, so the vector is reserved once.
  rows.rows.reserve(mysql_stmt_num_rows(stmt));
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    // A fetch returns 1 on failure; a truncated value fails the whole read instead of yielding a
    // partial cell.
    if (rc == 1) return c.Fail(stmt);
    if (rc == MYSQL_DATA_TRUNCATED) return Error{"a column value was cut short while reading a row"};
    std::vector<Cell> cells;
    cells.reserve(count);
    for (const Column& col : cols) cells.push_back(ToCell(col, ds));
    // Every row shares the same column-name list through the shared pointer.
    rows.rows.emplace_back(rows.columns, std::move(cells));
  }
  return rows;
}

}  // namespace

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
  // There is no statement here, so the error is read from the connection.
  if (mysql_real_query(c.mysql, sql.data(), sql.size()) != 0) return c.Fail();
  return {};
}

}  // namespace lorvane::db
