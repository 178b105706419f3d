/*
 * Serves the comment threads of one kind of item, all kept in the `comments` table and told apart
 * by kind_.word as resource_type. Page reads one page of top-level comments and then every live
 * reply of that page in one IN statement on the same connection, grouped by parent id. Add and
 * Reply insert rows. Reply first locks the parent row inside a transaction and then raises the
 * parent's reply_total. Delete and DeleteReply only set deleted_at, and DeleteReply lowers the
 * parent's counter only when its own update changed a row. Like toggles a row in comment_likes and
 * moves love_count to match.
 */
#include "repository/comments.hpp"

#include <optional>
#include <unordered_map>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"

namespace lorvane::repository {

namespace {

// Ties in creation time (stored to the second) keep the order of the ids, so
// paging by offset neither repeats nor skips a comment.
constexpr std::string_view kPage =
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.reply_total, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.resource_type = ? AND c.resource_id = ? AND c.parent_id IS NULL AND c.deleted_at IS NULL "
    "ORDER BY c.created_at DESC, c.comment_id DESC LIMIT ? OFFSET ?";

// The replies of a whole page; a reply belongs to whichever listed comment
// its parent_id names.
constexpr std::string_view kRepliesOfComments =
    "SELECT c.parent_id, c.comment_id, c.user_id, c.content, c.love_count, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.parent_id IN ({}) AND c.deleted_at IS NULL ORDER BY c.parent_id, c.created_at, c.comment_id";

constexpr std::string_view kAuthor =
    "SELECT COALESCE(nickname, username) as nickname, username, COALESCE(avatar, '') as avatar FROM users "
    "WHERE id = ?";
constexpr std::string_view kInsertComment =
    "INSERT INTO comments (resource_type, resource_id, user_id, content, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, NOW(), NOW())";
constexpr std::string_view kInsertReply =
    "INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, NOW(), NOW())";
// A reply answers a live top-level comment of the same item; the lock keeps
// it live until the reply is stored, and replies to one comment queue here.
constexpr std::string_view kLockParent =
    "SELECT comment_id FROM comments WHERE comment_id = ? AND resource_type = ? AND resource_id = ? AND "
    "parent_id IS NULL AND deleted_at IS NULL FOR UPDATE";
// GREATEST keeps the stored total at zero or above, so a counter that is already 0 stays 0 instead
// of going negative.
constexpr std::string_view kRaiseReplies =
    "UPDATE comments SET reply_total = reply_total + 1 WHERE comment_id = ?";
constexpr std::string_view kLowerReplies =
    "UPDATE comments SET reply_total = GREATEST(reply_total - 1, 0) WHERE comment_id = ?";
// The parent is looked up by id alone. DeleteReply acts on it only after kMarkDeleted has matched
// the owner and the item.
constexpr std::string_view kParentOf = "SELECT parent_id FROM comments WHERE comment_id = ?";
// Only a live row changes, so the affected rows tell whether this request
// deleted it, and a second delete keeps the first deletion time.
constexpr std::string_view kMarkDeleted =
    "UPDATE comments SET deleted_at = NOW() WHERE comment_id = ? AND user_id = ? AND resource_type = ? AND "
    "resource_id = ? AND deleted_at IS NULL";
// With MySQL's ON DUPLICATE KEY UPDATE, setting a column to its own value reports 0 affected rows
// and a fresh insert reports 1; Like reads the toggle direction from that difference.
constexpr std::string_view kInsertCommentLike =
    "INSERT INTO comment_likes (comment_id, user_id, created_at) VALUES (?, ?, NOW()) "
    "ON DUPLICATE KEY UPDATE user_id = user_id";
constexpr std::string_view kDeleteCommentLike =
    "DELETE FROM comment_likes WHERE comment_id = ? AND user_id = ?";
constexpr std::string_view kRaiseCommentLikes =
    "UPDATE comments SET love_count = love_count + 1 WHERE comment_id = ?";
constexpr std::string_view kLowerCommentLikes =
    "UPDATE comments SET love_count = GREATEST(love_count - 1, 0) WHERE comment_id = ?";
constexpr std::string_view kCommentLikes = "SELECT love_count FROM comments WHERE comment_id = ?";

// On a connection or in a transaction.
template <class On>
Result<Author> ReadAuthor(On& on, std::int64_t user_id) {
  // Takes a Conn or a Tx, since it only needs QueryRow; Reply calls it inside its transaction and
  // Add calls it on a plain connection.
  auto row = on.QueryRow(kAuthor, {user_id});
  if (!row) return wrap("failed to get user", row.error());
  // The statement ran but found no user, which is reported as its own error rather than as a
  // failed query.
  if (!*row) return Error{"failed to get user: user not found"};
  Author a;
  std::optional<std::string> nickname, avatar;
  // The scan order follows kAuthor's columns: nickname (NULL-tolerant), username, avatar.
  if (auto scanned = (*row)->Scan(nickname, a.username, avatar); !scanned) {
    return wrap("failed to get user", scanned.error());
  }
  a.nickname = nickname.value_or("");
  a.avatar = avatar.value_or("");
  return a;
}

// The NULL-tolerant texts of a listed row.
struct NullableTexts {
  // The columns a LEFT-free join can still return as NULL, read first into optionals and then
  // turned into "" by Into.
  std::optional<std::string> content, nickname, avatar;

  void Into(CommentEntry& e) {
    e.content = content.value_or("");
    e.nickname = nickname.value_or("");
    e.avatar = avatar.value_or("");
  }
};

// Replies grouped by the id of the comment they answer, oldest first.
using RepliesByParent = std::unordered_map<std::int64_t, std::vector<ThreadReply>>;

// Turns the reply rows into one vector per parent id. The statement orders by parent, time and id,
// so each vector fills oldest first.
RepliesByParent GroupReplies(const db::Rows& rows) {
  RepliesByParent out;
  for (const auto& row : rows) {
    ThreadReply r;
    NullableTexts t;
    // An unreadable reply is left out; its comment still shows.
    if (!row.Scan(r.parentId, r.id, r.userId, t.content, r.likes, r.createdAt, t.nickname, t.avatar))
      continue;
    t.Into(r);
    out[r.parentId].push_back(std::move(r));
  }
  return out;
}

}  // namespace

Result<std::vector<ThreadComment>> CommentThreads::Page(const Context& ctx, std::string_view item_id,
                                                        std::int64_t offset, std::int64_t limit) const {
  if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query comments", ok.error());
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap("failed to query comments", conn.error());
  // The parameters follow the placeholders of kPage in order: kind word, item id, then LIMIT and
  // OFFSET.
  auto rows = conn->Query(kPage, {kind_.word, item_id, limit, offset});
  if (!rows) return wrap("failed to query comments", rows.error());

  std::vector<ThreadComment> comments;
  comments.reserve(rows->size());
  for (const auto& row : *rows) {
    ThreadComment c;
    NullableTexts t;
    auto scanned =
        row.Scan(c.id, c.userId, t.content, c.likes, c.replyTotal, c.createdAt, t.nickname, t.avatar);
    // Unlike a reply, a top-level row that cannot be scanned fails the whole page.
    if (!scanned) return wrap("failed to scan comment", scanned.error());
    t.Into(c);
    comments.push_back(std::move(c));
  }
  // An empty page returns at once and skips the replies statement.
  if (comments.empty()) return comments;

  std::vector<std::int64_t> ids;
  ids.reserve(comments.size());
  for (const auto& c : comments) ids.push_back(c.id);
  // Replies that cannot be read leave every comment without replies, unless
  // the request was cancelled.
  auto replyRows = UnlessCancelled(ctx, QueryByIDs(*conn, kRepliesOfComments, ids), db::Rows{});
  // This only fails when the context was cancelled; any other failure has already become an empty
  // set of rows.
  if (!replyRows) return wrap("failed to query comments", replyRows.error());
  auto replies = GroupReplies(*replyRows);
  for (auto& c : comments) {
    // A comment whose id has no group keeps its empty replies vector. Moving out of the map is
    // fine because each id appears on the page only once.
    if (auto it = replies.find(c.id); it != replies.end()) c.replies = std::move(it->second);
  }
  return comments;
}

Result<NewComment> CommentThreads::Add(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                       std::string_view content) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap("failed to get user", conn.error());
  // The author is read before the insert, so an unknown user fails without leaving a comment row
  // behind.
  auto author = ReadAuthor(*conn, user_id);
  if (!author) return author.error();
  auto inserted = conn->Exec(kInsertComment, {kind_.word, item_id, user_id, content});
  if (!inserted) return wrap("failed to add comment", inserted.error());
  // createdAt comes from the program's clock through db_->Now(), not from the database's NOW()
  // that the row stores, so the two can differ slightly.
  return NewComment{inserted->last_insert_id, user_id, std::move(*author), std::string(content), db_->Now()};
}

Result<NewReply> CommentThreads::Reply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                       std::string_view comment_id, std::string_view content) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap("failed to get user", conn.error());
  // The author read, the parent lock, the insert and the counter raise all commit together or not
  // at all.
  return conn->InTx([&](db::Tx& tx) -> Result<NewReply> {
    auto author = ReadAuthor(tx, user_id);
    if (!author) return author.error();
    auto parent = tx.QueryRow(kLockParent, {comment_id, kind_.word, item_id});
    if (!parent) return wrap("failed to add reply", parent.error());
    // A missing, deleted or non-top-level parent, or one belonging to another item, all end here,
    // so a reply never answers a reply.
    if (!*parent) return NotFound("comment not found: a reply must answer a comment of this item");
    auto inserted = tx.Exec(kInsertReply, {kind_.word, item_id, comment_id, user_id, content});
    if (!inserted) return wrap("failed to add reply", inserted.error());
    // Runs after the insert while the parent row is still locked, so concurrent replies to one
    // comment each raise the total once.
    auto raised = tx.Exec(kRaiseReplies, {comment_id});
    if (!raised) return raised.error();
    return NewReply{inserted->last_insert_id, std::move(*author), std::string(content),
                    std::string(comment_id), db_->Now()};
  });
}

Result<void> CommentThreads::Delete(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                    std::string_view comment_id) const {
  // One plain statement, with no transaction and no counter. Zero affected rows, whether from a
  // foreign, missing or already deleted id, still returns success.
  auto done = db_->Exec(ctx, kMarkDeleted, {comment_id, user_id, kind_.word, item_id});
  if (!done) return WrapIf(kind_.deleteCommentFailure, done.error());
  return {};
}

Result<void> CommentThreads::DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                         std::string_view comment_id) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return conn.error();
  return conn->InTx([&](db::Tx& tx) -> Result<void> {
    // A failed look-up or a NULL: no parent, so no counter to lower.
    std::optional<std::int64_t> parent;
    // The parent is read before marking: a top-level comment has a NULL parent_id, so DeleteReply
    // on it acts just like Delete.
    if (auto row = tx.QueryRow(kParentOf, {comment_id}); row && *row) (void)(*row)->Scan(parent);
    auto marked = tx.Exec(kMarkDeleted, {comment_id, user_id, kind_.word, item_id});
    if (!marked) return marked.error();
    // Lowering only when this request changed the row means a second delete of the same reply, or
    // a delete by someone else, never lowers the total twice.
    if (marked->rows_affected > 0 && parent) {
      if (auto lowered = tx.Exec(kLowerReplies, {*parent}); !lowered) return lowered.error();
    }
    return {};
  });
}

Result<CommentLike> CommentThreads::Like(const Context& ctx, std::int64_t user_id,
                                         std::string_view comment_id) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return WrapIf(kind_.likeCommentFailure, conn.error());
  return conn->InTx([&](db::Tx& tx) -> Result<CommentLike> {
    // Insert first: a new row means the like is now on; an existing one is
    // locked by the insert and removed. Concurrent toggles queue on that row.
    CommentLike out;
    auto inserted = tx.Exec(kInsertCommentLike, {comment_id, user_id});
    if (!inserted) return WrapIf(kind_.likeCommentFailure, inserted.error());
    // Example: a first call inserts (1 row) and reports liked with love_count raised; a second
    // call hits the existing row (0 rows), deletes it and lowers love_count.
    out.liked = inserted->rows_affected > 0;
    bool moved = out.liked;
    if (!out.liked) {
      auto removed = tx.Exec(kDeleteCommentLike, {comment_id, user_id});
      if (!removed) return WrapIf(kind_.unlikeCommentFailure, removed.error());
      // If the delete removed nothing, the like row was already gone, so the counter stays as it
      // is.
      moved = removed->rows_affected > 0;
    }
    if (moved) {
      auto counted = tx.Exec(out.liked ? kRaiseCommentLikes : kLowerCommentLikes, {comment_id});
      if (!counted) return counted.error();
    }
    // The count is read inside the same transaction after the change, so it includes this toggle;
    // a failed read gives 0.
    out.likes = IntOrZero(tx.QueryRow(kCommentLikes, {comment_id}));
    return out;
  });
}

}  // namespace lorvane::repository
