/*
 * Builds the SQL for likes, bookmarks and view counters of one item kind from that kind's table,
 * key and counter names, and runs it. StatementsOf spells each mark's statements. ItemMarks builds
 * both marks' statement sets and the view and bookmark statements once, at construction. Change,
 * CountBookmarks and AddView then only bind the kind word and ids.
 */
#include "repository/interactions.hpp"

namespace lorvane::repository {

namespace {

// Joins the parts in order into one string, so each statement is assembled from fixed words and
// kind names.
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

MarkStatements StatementsOf(const kind::Kind& kind, Mark mark) {
  // Example: for a kind whose table were tools and key resource_id, Like gives the raise "UPDATE
  // tools SET loves = loves + 1 WHERE resource_id = ?".
  const std::string_view table = mark == Mark::Like ? "likes" : "collections";
  const std::string_view counter = mark == Mark::Like ? "loves" : "collections";
  // "ON DUPLICATE KEY UPDATE" that changes nothing reports 0 affected rows,
  // so the insert itself says whether the mark was new; unlike INSERT
  // IGNORE it keeps every other error an error.
  return MarkStatements{
      Concat({"INSERT INTO ", table,
              " (user_id, resource_type, resource_id, created_at) VALUES (?, ?, ?, NOW()) "
              "ON DUPLICATE KEY UPDATE user_id = user_id"}),
      Concat({"DELETE FROM ", table, " WHERE user_id = ? AND resource_type = ? AND resource_id = ?"}),
      Concat({"UPDATE ", kind.table, " SET ", counter, " = ", counter, " + 1 WHERE ", kind.key, " = ?"}),
      Concat({"UPDATE ", kind.table, " SET ", counter, " = GREATEST(", counter, " - 1, 0) WHERE ", kind.key,
              " = ?"}),
      Concat({"SELECT ", counter, " FROM ", kind.table, " WHERE ", kind.key, " = ?"}),
  };
}

// kind_ keeps a reference, so the kind must outlive this object. Every statement is built here
// once.
ItemMarks::ItemMarks(std::shared_ptr<db::Database> db, const kind::Kind& kind)
    : db_(std::move(db)),
      kind_(kind),
      likes_(StatementsOf(kind, Mark::Like)),
      collections_(StatementsOf(kind, Mark::Collection)),
      addView_(Concat({"UPDATE ", kind.table, " SET views = views + 1 WHERE ", kind.key, " = ?"})),
      readViews_(Concat({"SELECT views FROM ", kind.table, " WHERE ", kind.key, " = ?",
                         kind.viewsOfApprovedOnly ? " AND status = 'approved'" : ""})),
      countBookmarks_("SELECT COUNT(*) FROM collections WHERE resource_type = ? AND resource_id = ?") {}

Result<std::int64_t> ItemMarks::Change(const Context& ctx, Mark mark, bool set, std::int64_t user_id,
                                       std::string_view item_id) const {
  const auto& sql = For(mark);
  // Picks the kind's words for this mark and direction; for example, removing a Collection uses
  // uncollectFailure.
  const auto failure = mark == Mark::Like ? (set ? kind_.likeFailure : kind_.unlikeFailure)
                                          : (set ? kind_.collectFailure : kind_.uncollectFailure);
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap(failure, conn.error());
  // Retried whole on a deadlock, so the reply describes the run that counted.
  return conn->InTx([&](db::Tx& tx) -> Result<std::int64_t> {
    // Example: liking an item already liked affects 0 rows, so the counter step below is skipped
    // and loves stays the same.
    auto written = set ? tx.Exec(sql.insert, {user_id, kind_.word, item_id})
                       : tx.Exec(sql.remove, {user_id, kind_.word, item_id});
    if (!written) return wrap(failure, written.error());
    if (written->rows_affected > 0) {
      auto counted = tx.Exec(set ? sql.raise : sql.lower, {item_id});
      if (!counted) return counted.error();
    }
    // Read inside the same transaction, so it sees this run's own counter change.
    return IntOrZero(tx.QueryRow(sql.read, {item_id}));
  });
}

Result<std::int64_t> ItemMarks::CountBookmarks(const Context& ctx, std::string_view item_id) const {
  auto row = db_->QueryRow(ctx, countBookmarks_, {kind_.word, item_id});
  if (!row) return wrap("failed to get collection count", row.error());
  std::int64_t count = 0;
  // No row leaves the count at 0.
  if (*row) {
    if (auto scanned = (**row).Scan(count); !scanned)
      return wrap("failed to get collection count", scanned.error());
  }
  return count;
}

// The raise and the read are two statements on one connection with no transaction, so another view
// landing between them is included in the number returned.
Result<std::int64_t> ItemMarks::AddView(const Context& ctx, std::string_view item_id) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return conn.error();
  auto done = conn->Exec(addView_, {item_id});
  if (!done) return done.error();
  return IntOrZero(conn->QueryRow(readViews_, {item_id}));
}

}  // namespace lorvane::repository
