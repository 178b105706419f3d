#pragma once
// Comment threads of all three kinds, kept in the one `comments` table. The
// kinds run the same statements and return the same rows; they differ only
// in the errors they wrap (the kind table) and in how the rows are answered
// (the handler's render functions).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "utils/context.hpp"
#include "utils/date_time.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// A listed comment or reply: who wrote it (nickname, or user name when that
// is NULL), what and when.
struct CommentEntry {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::int64_t likes = 0;  // love_count
  std::string nickname, avatar, content;
  DateTime createdAt;
};

struct ThreadReply : CommentEntry {
  std::int64_t parentId = 0;
};

struct ThreadComment : CommentEntry {
  std::int64_t replyTotal = 0;  // as stored, not the number of replies
  std::vector<ThreadReply> replies;
};

// The author of a new comment or reply.
struct Author {
  std::string nickname;  // the nickname, or the user name when it is NULL
  std::string username;
  std::string avatar;
};

struct NewComment {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  Author author;
  std::string content;
  DateTime createdAt;  // the program's clock
};

struct NewReply {
  std::int64_t id = 0;
  Author author;
  std::string content;
  std::string parentId;  // as the path gave it
  DateTime createdAt;    // the program's clock
};

// The caller's like of a comment after a toggle, and the comment's count.
struct CommentLike {
  bool liked = false;
  std::int64_t likes = 0;
};

class CommentThreads {
 public:
  CommentThreads(std::shared_ptr<db::Database> db, const kind::Kind& kind)
      : db_(std::move(db)), kind_(kind) {}

  // Live top-level comments of an item, newest first, skipping `offset`,
  // each with its live replies, oldest first. The replies of the whole page
  // come from one statement on the same connection.
  Result<std::vector<ThreadComment>> Page(const Context& ctx, std::string_view item_id, std::int64_t offset,
                                          std::int64_t limit) const;
  Result<NewComment> Add(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                         std::string_view content) const;
  // Stores the reply and raises the parent's reply_total in one transaction.
  Result<NewReply> Reply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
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
  const kind::Kind& kind_;
};

}  // namespace lorvane::repository
