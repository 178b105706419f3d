#include "repository/interactions.hpp"

namespace lorvane::repository {

namespace {

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

}  // namespace

std::int64_t IntOrZero(const Result<std::optional<db::Row>>& row) {
  std::int64_t value = 0;
  if (!row || !*row || !(*row)->Scan(value)) return 0;
  return value;
}

ItemMarks::ItemMarks(std::shared_ptr<db::Database> db, ItemKind kind) : db_(std::move(db)), kind_(kind) {
  // "ON DUPLICATE KEY UPDATE" that changes nothing reports 0 affected rows,
  // so the insert itself says whether the mark was new; unlike INSERT
  // IGNORE it keeps every other error an error.
  auto statements = [&](std::string_view table, std::string_view counter) {
    return Statements{
        Concat({"INSERT INTO ", table,
                " (user_id, resource_type, resource_id, created_at) VALUES (?, ?, ?, NOW()) "
                "ON DUPLICATE KEY UPDATE user_id = user_id"}),
        Concat({"DELETE FROM ", table, " WHERE user_id = ? AND resource_type = ? AND resource_id = ?"}),
        Concat({"UPDATE ", kind.table, " SET ", counter, " = ", counter, " + 1 WHERE ", kind.key, " = ?"}),
        Concat({"UPDATE ", kind.table, " SET ", counter, " = GREATEST(", counter, " - 1, 0) WHERE ", kind.key,
                " = ?"}),
        Concat({"SELECT ", counter, " FROM ", kind.table, " WHERE ", kind.key, " = ?"}),
    };
  };
  likes_ = statements("likes", "loves");
  collections_ = statements("collections", "collections");
  addView_ = Concat({"UPDATE ", kind.table, " SET views = views + 1 WHERE ", kind.key, " = ?"});
  readViews_ = Concat({"SELECT views FROM ", kind.table, " WHERE ", kind.key, " = ?"});
}

Result<std::int64_t> ItemMarks::Change(const Context& ctx, const MarkChange& change, std::int64_t user_id,
                                       std::string_view item_id) const {
  const auto& sql = For(change.mark);
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap(change.failure, conn.error());
  // Retried whole on a deadlock, so the reply describes the run that counted.
  return conn->InTx([&](db::Tx& tx) -> Result<std::int64_t> {
    auto written = change.set ? tx.Exec(sql.insert, {user_id, kind_.word, item_id})
                              : tx.Exec(sql.remove, {user_id, kind_.word, item_id});
    if (!written) return wrap(change.failure, written.error());
    if (written->rows_affected > 0) {
      auto counted = tx.Exec(change.set ? sql.raise : sql.lower, {item_id});
      if (!counted) return counted.error();
    }
    if (!change.read_counter) return std::int64_t{0};
    return IntOrZero(tx.QueryRow(sql.read, {item_id}));
  });
}

Result<void> ItemMarks::AddView(const Context& ctx, std::string_view item_id) const {
  auto done = db_->Exec(ctx, addView_, {item_id});
  if (!done) return done.error();
  return {};
}

Result<std::int64_t> ItemMarks::AddViewAndRead(const Context& ctx, std::string_view item_id) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return conn.error();
  auto done = conn->Exec(addView_, {item_id});
  if (!done) return done.error();
  return IntOrZero(conn->QueryRow(readViews_, {item_id}));
}

}  // namespace lorvane::repository
