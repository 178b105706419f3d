#include "repository/comments.hpp"

#include <boost/json/array.hpp>
#include <optional>
#include <unordered_map>

#include "repository/catalogue.hpp"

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
constexpr std::string_view kRaiseReplies =
    "UPDATE comments SET reply_total = reply_total + 1 WHERE comment_id = ?";
constexpr std::string_view kLowerReplies =
    "UPDATE comments SET reply_total = GREATEST(reply_total - 1, 0) WHERE comment_id = ?";
constexpr std::string_view kParentOf = "SELECT parent_id FROM comments WHERE comment_id = ?";
// Only a live row changes, so the affected rows tell whether this request
// deleted it, and a second delete keeps the first deletion time.
constexpr std::string_view kMarkDeleted =
    "UPDATE comments SET deleted_at = NOW() WHERE comment_id = ? AND user_id = ? AND resource_type = ? AND "
    "resource_id = ? AND deleted_at IS NULL";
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

struct Author {
  std::string nickname;  // the nickname, or the user name when it is NULL
  std::string username;
  std::string avatar;
};

// On a connection or in a transaction.
template <class On>
Result<Author> ReadAuthor(On& on, std::int64_t user_id) {
  auto row = on.QueryRow(kAuthor, {user_id});
  if (!row) return wrap("failed to get user", row.error());
  if (!*row) return Error{"failed to get user: user not found"};
  Author a;
  std::optional<std::string> nickname, avatar;
  if (auto scanned = (*row)->Scan(nickname, a.username, avatar); !scanned) {
    return wrap("failed to get user", scanned.error());
  }
  a.nickname = nickname.value_or("");
  a.avatar = avatar.value_or("");
  return a;
}

// Who wrote a listed comment or reply, and what.
struct Entry {
  std::int64_t id = 0, user_id = 0, love_count = 0;
  std::optional<std::string> content, nickname, avatar;
  DateTime created_at;
};

void PutAuthorAndText(RecordMap& m, const Entry& e, bool with_avatar) {
  m["comment_Id"] = e.id;
  m["nickname"] = e.nickname.value_or("");
  if (with_avatar) m["avatar"] = e.avatar.value_or("");
  m["avater"] = e.avatar.value_or("");
  m["comment"] = e.content.value_or("");
  m["commentDate"] = FormatDateTime(e.created_at);
  m["love_count"] = e.love_count;
}

// Replies grouped by the id of the comment they answer, oldest first.
using RepliesByParent = std::unordered_map<std::int64_t, boost::json::array>;

RepliesByParent GroupReplies(const db::Rows& rows, const ThreadKind& kind) {
  RepliesByParent out;
  for (const auto& row : rows) {
    std::int64_t parent = 0;
    Entry e;
    // An unreadable reply is left out; its comment still shows.
    if (!row.Scan(parent, e.id, e.user_id, e.content, e.love_count, e.created_at, e.nickname, e.avatar)) {
      continue;
    }
    RecordMap m;
    PutAuthorAndText(m, e, kind.avatar_on_replies);
    m["isreply"] = true;
    m["reply_id"] = parent;
    out[parent].emplace_back(std::move(m));
  }
  return out;
}

}  // namespace

Result<std::vector<RecordMap>> CommentThreads::Page(const Context& ctx, std::string_view item_id,
                                                    std::int64_t offset, std::int64_t limit) const {
  if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query comments", ok.error());
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap("failed to query comments", conn.error());
  auto rows = conn->Query(kPage, {kind_.item.word, item_id, limit, offset});
  if (!rows) return wrap("failed to query comments", rows.error());

  std::vector<Entry> comments;
  std::vector<std::int64_t> reply_totals;
  comments.reserve(rows->size());
  for (const auto& row : *rows) {
    Entry e;
    std::int64_t reply_total = 0;
    auto scanned =
        row.Scan(e.id, e.user_id, e.content, e.love_count, reply_total, e.created_at, e.nickname, e.avatar);
    if (!scanned) return wrap("failed to scan comment", scanned.error());
    comments.push_back(std::move(e));
    reply_totals.push_back(reply_total);
  }
  std::vector<RecordMap> out;
  if (comments.empty()) return out;

  std::vector<std::int64_t> ids;
  ids.reserve(comments.size());
  for (const auto& c : comments) ids.push_back(c.id);
  // Replies that cannot be read leave every comment without replies, unless
  // the request was cancelled.
  auto replyRows = UnlessCancelled(ctx, QueryByIDs(*conn, kRepliesOfComments, ids), db::Rows{});
  if (!replyRows) return wrap("failed to query comments", replyRows.error());
  auto replies = GroupReplies(*replyRows, kind_);

  out.reserve(comments.size());
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const auto& c = comments[i];
    RecordMap m;
    PutAuthorAndText(m, c, kind_.avatar_on_comments);
    if (kind_.user_id_on_comments) m["userId"] = c.user_id;
    m["reply_total"] = reply_totals[i];
    auto it = replies.find(c.id);
    if (it == replies.end()) {
      m["replies"] = nullptr;
    } else {
      m["replies"] = std::move(it->second);
    }
    out.push_back(std::move(m));
  }
  return out;
}

Result<RecordMap> CommentThreads::Add(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                      std::string_view content) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap("failed to get user", conn.error());
  auto author = ReadAuthor(*conn, user_id);
  if (!author) return author.error();
  auto inserted = conn->Exec(kInsertComment, {kind_.item.word, item_id, user_id, content});
  if (!inserted) return wrap("failed to add comment", inserted.error());

  const auto id = inserted->last_insert_id;
  const auto now = FormatDateTime(db_->Now());
  RecordMap m;
  if (kind_.added == ThreadKind::Added::Short) {
    m["comment_Id"] = id;
    m["nickname"] = author->username;
  } else {
    m["id"] = id;
    m["commentId"] = id;
    m["userId"] = user_id;
    m["nickname"] = author->nickname;
    m["username"] = author->username;
    m["avatar"] = author->avatar;
    m["content"] = content;
    m["createdAt"] = now;
    m["likes"] = 0;
    m["isLiked"] = false;
    if (kind_.added == ThreadKind::Added::LongWithSnakeIds) {
      m["comment_Id"] = id;
      m["user_id"] = user_id;
    }
  }
  m["avater"] = author->avatar;
  m["comment"] = content;
  m["commentDate"] = now;
  m["love_count"] = 0;
  m["reply_total"] = 0;
  m["replies"] = boost::json::array{};
  return m;
}

Result<RecordMap> CommentThreads::Reply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                        std::string_view comment_id, std::string_view content) const {
  struct Stored {
    Author author;
    std::int64_t id = 0;
  };
  auto conn = db_->Acquire(ctx);
  if (!conn) return wrap("failed to get user", conn.error());
  auto stored = conn->InTx([&](db::Tx& tx) -> Result<Stored> {
    auto author = ReadAuthor(tx, user_id);
    if (!author) return author.error();
    auto parent = tx.QueryRow(kLockParent, {comment_id, kind_.item.word, item_id});
    if (!parent) return wrap("failed to add reply", parent.error());
    if (!*parent) return NotFound("comment not found: a reply must answer a comment of this item");
    auto inserted = tx.Exec(kInsertReply, {kind_.item.word, item_id, comment_id, user_id, content});
    if (!inserted) return wrap("failed to add reply", inserted.error());
    auto raised = tx.Exec(kRaiseReplies, {comment_id});
    if (!raised) return raised.error();
    return Stored{std::move(*author), inserted->last_insert_id};
  });
  if (!stored) return stored.error();

  const auto& author = stored->author;
  RecordMap m;
  m["comment_Id"] = stored->id;
  m["nickname"] = kind_.reply_by_nickname ? author.nickname : author.username;
  if (kind_.avatar_on_replies) m["avatar"] = author.avatar;
  m["avater"] = author.avatar;
  m["comment"] = content;
  m["commentDate"] = FormatDateTime(db_->Now());
  m["love_count"] = 0;
  m["isreply"] = true;
  m["reply_id"] = comment_id;
  return m;
}

Result<void> CommentThreads::Delete(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                    std::string_view comment_id) const {
  auto done = db_->Exec(ctx, kMarkDeleted, {comment_id, user_id, kind_.item.word, item_id});
  if (!done) return WrapIf(kind_.delete_failure, done.error());
  return {};
}

Result<void> CommentThreads::DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                         std::string_view comment_id) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return conn.error();
  return conn->InTx([&](db::Tx& tx) -> Result<void> {
    // A failed look-up or a NULL: no parent, so no counter to lower.
    std::optional<std::int64_t> parent;
    if (auto row = tx.QueryRow(kParentOf, {comment_id}); row && *row) (void)(*row)->Scan(parent);
    auto marked = tx.Exec(kMarkDeleted, {comment_id, user_id, kind_.item.word, item_id});
    if (!marked) return marked.error();
    if (marked->rows_affected > 0 && parent) {
      if (auto lowered = tx.Exec(kLowerReplies, {*parent}); !lowered) return lowered.error();
    }
    return {};
  });
}

Result<CommentLike> CommentThreads::Like(const Context& ctx, std::int64_t user_id,
                                         std::string_view comment_id) const {
  auto conn = db_->Acquire(ctx);
  if (!conn) return WrapIf(kind_.like_failure, conn.error());
  return conn->InTx([&](db::Tx& tx) -> Result<CommentLike> {
    // Insert first: a new row means the like is now on; an existing one is
    // locked by the insert and removed. Concurrent toggles queue on that row.
    CommentLike out;
    auto inserted = tx.Exec(kInsertCommentLike, {comment_id, user_id});
    if (!inserted) return WrapIf(kind_.like_failure, inserted.error());
    out.liked = inserted->rows_affected > 0;
    bool moved = out.liked;
    if (!out.liked) {
      auto removed = tx.Exec(kDeleteCommentLike, {comment_id, user_id});
      if (!removed) return WrapIf(kind_.unlike_failure, removed.error());
      moved = removed->rows_affected > 0;
    }
    if (moved) {
      auto counted = tx.Exec(out.liked ? kRaiseCommentLikes : kLowerCommentLikes, {comment_id});
      if (!counted) return counted.error();
    }
    out.likes = IntOrZero(tx.QueryRow(kCommentLikes, {comment_id}));
    return out;
  });
}

}  // namespace lorvane::repository
