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

}  // namespace

std::string TextField(const boost::json::object& record, std::string_view key) {
  const auto* value = record.if_contains(key);
  if (value == nullptr || !value->is_string()) return {};
  return std::string(value->get_string());
}

std::int64_t IntField(const boost::json::object& record, std::string_view key) {
  const auto* value = record.if_contains(key);
  if (value == nullptr || !value->is_int64()) return 0;
  return value->get_int64();
}

std::optional<std::vector<std::string>> TextListField(const boost::json::object& record,
                                                      std::string_view key) {
  const auto* value = record.if_contains(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->get_array().size());
  for (const auto& item : value->get_array()) {
    if (!item.is_string()) return std::nullopt;
    out.emplace_back(item.get_string());
  }
  return out;
}

Result<void> InsertEach(db::Tx& tx, std::string_view sql, const db::Param& item_id,
                        const std::vector<std::string>& values, bool positions) {
  std::int64_t position = 0;
  for (const auto& value : values) {
    db::Params params{item_id, value};
    if (positions) params.emplace_back(position++);
    auto inserted = tx.Exec(sql, params);
    if (inserted || IsRowRefusal(inserted.error())) continue;
    // The transaction is over (deadlock, lost connection, cancelled): its
    // own error, which InTx acts on.
    if (tx.Aborted() != nullptr || IsCancelled(inserted.error())) return inserted.error();
    // Anything else is the statement itself failing, whatever the row.
    return wrap("failed to prepare statement", inserted.error());
  }
  return {};
}

Result<void> InTransaction(db::Database& db, const Context& ctx,
                           const std::function<Result<void>(db::Tx&)>& body) {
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

std::string UsernameOf(db::Database& db, const Context& ctx, std::int64_t user_id) {
  auto row = db.QueryRow(ctx, kUsername, {user_id});
  if (!row || !*row) return {};
  std::optional<std::string> name;
  if (!(*row)->Scan(name)) return {};
  return name.value_or("");
}

boost::json::object PendingReply(std::int64_t id, std::string_view type) {
  return boost::json::object{
      {"auditStatus", "pending"}, {"auditTime", nullptr}, {"rejectReason", nullptr},
      {"resourceId", id},         {"resourceType", type}, {"submitTime", FormatDateTime(NowLocal())},
  };
}

}  // namespace lorvane::repository
