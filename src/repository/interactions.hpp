#pragma once
// Likes, bookmarks and view counters, shared by the three kinds of catalogue
// item. Table and column names come only from the fixed kinds below, never
// from input; kind words and ids are bound as parameters.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// A kind of catalogue item as the shared tables name it.
struct ItemKind {
  std::string_view word;   // resource_type in likes, collections and comments
  std::string_view table;  // the item table
  std::string_view key;    // its key column
};

inline constexpr ItemKind kToolKind{"tool", "tools", "resource_id"};
inline constexpr ItemKind kCourseKind{"course", "courses", "course_id"};
inline constexpr ItemKind kProjectKind{"project", "projects", "project_id"};

// A user's mark on an item: a `likes` row counted in `loves`, or a
// `collections` row counted in `collections`.
enum class Mark { Like, Collection };

struct MarkChange {
  Mark mark = Mark::Like;
  bool set = true;            // add the mark, or take it back
  std::string_view failure;   // wraps a failed insert or delete
  bool read_counter = false;  // also read the stored counter for the reply
};

class ItemMarks {
 public:
  ItemMarks(std::shared_ptr<db::Database> db, ItemKind kind);

  // Adds or removes the caller's mark in one transaction. The unique key of
  // the mark tables decides: the counter moves only when the insert added a
  // row or the delete removed one, so identical concurrent requests store
  // one row and move the counter once. A failed counter update is returned
  // as the database gave it and undoes the mark as well. Returns the item's
  // stored counter read after the write when asked (0 when the item is
  // missing or the read fails), else 0.
  Result<std::int64_t> Change(const Context& ctx, const MarkChange& change, std::int64_t user_id,
                              std::string_view item_id) const;

  // views + 1; the database's error as it is.
  Result<void> AddView(const Context& ctx, std::string_view item_id) const;
  // views + 1, then the stored views (0 when the read fails or finds none).
  Result<std::int64_t> AddViewAndRead(const Context& ctx, std::string_view item_id) const;

 private:
  struct Statements {
    std::string insert, remove, raise, lower, read;
  };
  const Statements& For(Mark mark) const { return mark == Mark::Like ? likes_ : collections_; }

  std::shared_ptr<db::Database> db_;
  ItemKind kind_;
  Statements likes_, collections_;
  std::string addView_, readViews_;
};

// wrap(what, cause), or the cause as it is when what is empty.
inline Error WrapIf(std::string_view what, const Error& cause) {
  return what.empty() ? cause : wrap(what, cause);
}

// The single integer of a one-row read: 0 when the read fails or finds none.
std::int64_t IntOrZero(const Result<std::optional<db::Row>>& row);

}  // namespace lorvane::repository
