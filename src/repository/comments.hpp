#pragma once
// Comment threads of all three kinds, kept in the one `comments` table. The
// kinds run the same statements; they differ only in the keys of the records
// they return and in the errors they wrap, as their ThreadKind says.

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "repository/interactions.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

using RecordMap = boost::json::object;

struct ThreadKind {
  // The record a new comment is answered with: the short one names the
  // author by user name; the long one by nickname and adds the camel-case
  // keys; the long one with snake ids also has "comment_Id" and "user_id".
  enum class Added { Short, Long, LongWithSnakeIds };

  ItemKind item;
  bool avatar_on_comments;   // listed comments carry "avatar" beside "avater"
  bool user_id_on_comments;  // listed comments carry "userId"
  bool avatar_on_replies;    // replies, listed and new, carry "avatar"
  bool reply_by_nickname;    // a new reply names its author by nickname, else by user name
  Added added;
  // Wraps of failed writes; empty: the database's text as it is.
  std::string_view delete_failure;
  std::string_view like_failure;
  std::string_view unlike_failure;
};

inline constexpr ThreadKind kToolThreads{kToolKind, true, false, true, true, ThreadKind::Added::Long,
                                         "",        "",   ""};
inline constexpr ThreadKind kCourseThreads{kCourseKind,
                                           false,
                                           true,
                                           false,
                                           false,
                                           ThreadKind::Added::Short,
                                           "failed to delete comment",
                                           "failed to like comment",
                                           "failed to unlike comment"};
inline constexpr ThreadKind kProjectThreads{
    kProjectKind, true, true, false, false, ThreadKind::Added::LongWithSnakeIds, "", "", ""};

// The caller's like of a comment after a toggle, and the comment's count.
struct CommentLike {
  bool liked = false;
  std::int64_t likes = 0;
};

class CommentThreads {
 public:
  CommentThreads(std::shared_ptr<db::Database> db, const ThreadKind& kind)
      : db_(std::move(db)), kind_(kind) {}

  // Live top-level comments of an item, newest first, skipping `offset`,
  // each with its live replies, oldest first. The replies of the whole page
  // come from one statement on the same connection.
  Result<std::vector<RecordMap>> Page(const Context& ctx, std::string_view item_id, std::int64_t offset,
                                      std::int64_t limit) const;
  Result<RecordMap> Add(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                        std::string_view content) const;
  // Stores the reply and raises the parent's reply_total in one transaction.
  Result<RecordMap> Reply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                          std::string_view comment_id, std::string_view content) const;
  // Marks the caller's own live comment or reply on the item deleted; any
  // other id changes nothing and is no error.
  Result<void> Delete(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                      std::string_view comment_id) const;
  // As Delete; when that turned a live reply into a deleted one, also lowers
  // its parent's reply_total, in the same transaction.
  Result<void> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                           std::string_view comment_id) const;
  // Flips the caller's like of a comment in one transaction.
  Result<CommentLike> Like(const Context& ctx, std::int64_t user_id, std::string_view comment_id) const;

 private:
  std::shared_ptr<db::Database> db_;
  ThreadKind kind_;
};

}  // namespace lorvane::repository
