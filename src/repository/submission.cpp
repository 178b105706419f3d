#include "repository/submission.hpp"

#include "utils/date_time.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kUsername = "SELECT username FROM users WHERE id = ?";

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
    // A single row that fails is left out.
    (void)tx.Exec(sql, params);
  }
  return {};
}

Result<void> InTransaction(db::Database& db, const Context& ctx,
                           const std::function<Result<void>(db::Tx&)>& body) {
  auto tx = db.Begin(ctx);
  if (!tx) return wrap("failed to begin transaction", tx.error());
  if (auto done = body(*tx); !done) return done;
  if (auto committed = tx->Commit(); !committed)
    return wrap("failed to commit transaction", committed.error());
  return {};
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
