#pragma once
// Likes, bookmarks and view counters, shared by the three kinds of catalogue
// item. Table and column names come only from the kind table, never from
// input; kind words and ids are bound as parameters.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// A user's mark on an item: a `likes` row counted in `loves`, or a
// `collections` row counted in `collections`.
enum class Mark { Like, Collection };

// The statements of one mark of one kind. Item ids are their last
// parameter; insert and remove take (user id, kind word, item id) first.
struct MarkStatements {
  std::string insert, remove, raise, lower, read;
};

// The statements of a kind's mark, derived from the kind table: the one place
// that spells the mark tables and counters (the collection list lowers the
// bookmark counter with StatementsOf(kind, Mark::Collection).lower).
MarkStatements StatementsOf(const kind::Kind& kind, Mark mark);

class ItemMarks {
 public:
  ItemMarks(std::shared_ptr<db::Database> db, const kind::Kind& kind);

  // Adds (set) or removes the caller's mark in one transaction. The unique
  // key of the mark tables decides: the counter moves only when the insert
  // added a row or the delete removed one, so identical concurrent requests
  // store one row and move the counter once. A failed insert or delete is
  // wrapped with the kind's words for it; a failed counter update is
  // returned as the database gave it and undoes the mark as well. Returns
  // the item's stored counter read after the write (0 when the item is
  // missing or the read fails).
  Result<std::int64_t> Change(const Context& ctx, Mark mark, bool set, std::int64_t user_id,
                              std::string_view item_id) const;

  // The bookmark rows of all users for the item, whatever its state; a
  // failure is wrapped as "failed to get collection count".
  Result<std::int64_t> CountBookmarks(const Context& ctx, std::string_view item_id) const;

  // views + 1, then the views the reply shows: the stored views, of an
  // approved item only where the kind says so; 0 when the read fails or
  // finds none. A failed raise is the database's error as it is.
  Result<std::int64_t> AddView(const Context& ctx, std::string_view item_id) const;

 private:
  const MarkStatements& For(Mark mark) const { return mark == Mark::Like ? likes_ : collections_; }

  std::shared_ptr<db::Database> db_;
  const kind::Kind& kind_;
  MarkStatements likes_, collections_;
  std::string addView_, readViews_, countBookmarks_;
};

// wrap(what, cause), or the cause as it is when what is empty.
inline Error WrapIf(std::string_view what, const Error& cause) {
  return what.empty() ? cause : wrap(what, cause);
}

// The single integer of a one-row read: 0 when the read fails or finds none.
std::int64_t IntOrZero(const Result<std::optional<db::Row>>& row);

}  // namespace lorvane::repository
