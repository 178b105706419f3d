#include "repository/submission.hpp"

#include "db/errors.hpp"
#include "utils/date_time.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kUsername = "SELECT username FROM users WHERE id = ?";

// The server refused this one row (its values, a key, a lock it waited for
// too long) and undid only this statement; the transaction goes on.
bool IsRowRefusal(const Error& error) {
  switch (error.code) {
    case 1048:  // column cannot be null
    case 1062:  // duplicate key
    case 1205:  // lock wait timeout (statement rolled back)
    case 1216:  // foreign key: no parent row (old form)
    case 1217:  // foreign key: row is referenced (old form)
    case 1264:  // value out of range
    case 1265:  // data truncated
    case 1292:  // incorrect value
    case 1364:  // field has no default
    case 1366:  // incorrect string value
    case 1406:  // data too long
    case 1451:  // foreign key: row is referenced
    case 1452:  // foreign key: no parent row
    case 1690:  // value out of range
    case 4025:  // check constraint
      return true;
    default:
      return false;
  }
}

// Few statement sizes, so that each list has at most four statement texts
// (each connection prepares and keeps its own). 512 rows of three values
// stay far below the 65,535 placeholders of a statement; a prepared
// 4096-row insert took about 4 MB of the server's memory per connection,
// against 0.5 MB at 512.
constexpr std::size_t kRowsPerInsert[] = {kLargeListRows, 64, 8, 1};
// Large values (images sent as data) make a statement smaller, so that one
// statement stays far below the server's packet limit (16 MiB by default).
constexpr std::size_t kBytesPerInsert = std::size_t{1} << 20;

// One list's rows, inserted in order: as many rows per statement as fit,
// and where the server refuses a statement for one of its rows (which undoes
// the whole statement), the same rows again in smaller statements, down to
// single rows, so that only the refused rows stay out.
struct ListInsert {
  db::Tx& tx;
  std::string_view head;  // "INSERT INTO t (a, b) VALUES "
  const db::Param& item_id;
  const std::vector<std::string>& values;
  bool positions;

  // The statement for n rows: the head and n groups of placeholders.
  std::string Statement(std::size_t n) const {
    std::string_view group = positions ? "(?, ?, ?)" : "(?, ?)";
    std::string sql(head);
    sql.reserve(head.size() + n * (group.size() + 2));
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) sql += ", ";
      sql += group;
    }
    return sql;
  }

  // Whether rows [from, from + n) of [from, to) go into one statement.
  bool Fits(std::size_t from, std::size_t to, std::size_t n) const {
    if (n > to - from) return false;
    if (n == 1) return true;
    std::size_t bytes = 0;
    for (std::size_t i = from; i < from + n; ++i) bytes += values[i].size();
    return bytes <= kBytesPerInsert;
  }

  Result<db::ExecResult> Run(std::size_t from, std::size_t n) const {
    db::Params params;
    params.reserve(n * (positions ? 3 : 2));
    for (std::size_t i = from; i < from + n; ++i) {
      params.push_back(item_id);
      params.emplace_back(values[i]);
      // The position is the row's place in the list, refused rows counted.
      if (positions) params.emplace_back(i);
    }
    return tx.Exec(Statement(n), params);
  }

  // Inserts rows [from, to) in statements of at most kRowsPerInsert[size]
  // rows.
  Result<void> Range(std::size_t from, std::size_t to, std::size_t size) const {
    while (from < to) {
      std::size_t k = size;
      while (!Fits(from, to, kRowsPerInsert[k])) ++k;  // one row always fits
      std::size_t n = kRowsPerInsert[k];
      if (auto inserted = Run(from, n); !inserted) {
        const Error& error = inserted.error();
        // The transaction is over (deadlock, lost connection, cancelled):
        // its own error, which InTx acts on.
        if (tx.Aborted() != nullptr || IsCancelled(error)) return error;
        // Anything else that is not a refused row is the statement itself
        // failing, whatever its rows.
        if (!IsRowRefusal(error)) return wrap("failed to prepare statement", error);
        if (n > 1) {
          if (auto done = Range(from, from + n, k + 1); !done) return done;
        }
        // A single refused row is left out.
      }
      from += n;
    }
    return {};
  }
};

}  // namespace

Result<void> InsertEach(db::Tx& tx, std::string_view insert_head, const db::Param& item_id,
                        const std::vector<std::string>& values, bool positions) {
  return ListInsert{tx, insert_head, item_id, values, positions}.Range(0, values.size(), 0);
}

Result<void> InTransaction(db::Database& db, const Context& ctx, ConcurrencyLimit& large_submissions,
                           std::size_t list_rows, const std::function<Result<void>(db::Tx&)>& body) {
  // Thirty submissions of 40,000 tags held all 25 connections for tens of
  // seconds, and every other request waited for one. Waiting here holds
  // only a worker thread; a request cancelled meanwhile fails at once when
  // it asks the pool for a connection.
  std::optional<ConcurrencyLimit::Slot> slot;
  if (list_rows > kLargeListRows) slot.emplace(large_submissions.Enter());
  int runs = 0;
  Result<void> last;
  auto done = db.InTx(ctx, [&](db::Tx& tx) -> Result<void> {
    ++runs;
    last = body(tx);
    return last;
  });
  if (done) return {};
  if (runs == 0) return wrap("failed to begin transaction", done.error());
  // The body's own failure passes unchanged; after a body that succeeded,
  // only the commit can have failed.
  if (!last) return done;
  return wrap("failed to commit transaction", done.error());
}

Result<model::Submission> StoreSubmission(db::Database& db, const Context& ctx,
                                          ConcurrencyLimit& large_submissions, std::size_t list_rows,
                                          std::int64_t user_id,
                                          const std::function<Result<std::int64_t>(db::Tx&)>& insert) {
  model::Submission stored;
  auto done = InTransaction(db, ctx, large_submissions, list_rows, [&](db::Tx& tx) -> Result<void> {
    auto id = insert(tx);
    if (!id) return id.error();
    stored.id = *id;
    return {};
  });
  if (!done) return done.error();
  stored.submitTime = SubmitTimeNow();
  // The reply shows "" for a name that cannot be read.
  auto row = db.QueryRow(ctx, kUsername, {user_id});
  std::optional<std::string> name;
  if (row && *row && (*row)->Scan(name)) stored.submitter = name.value_or("");
  return stored;
}

std::string SubmitTimeNow() { return FormatDateTime(NowLocal()); }

}  // namespace lorvane::repository
