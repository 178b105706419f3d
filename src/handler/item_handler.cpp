/*
 * Answers the like, bookmark, view and comment routes for one kind of item. Each public method
 * reads the item id from the path parameter named by kind_.idParam, and also commentId where
 * needed, then calls one ItemService method. It hands the Result to render::Reply, so an error
 * goes to Fail and a success is written by a renderer from the anonymous namespace. The kind_
 * reference picks key names and shapes: which avatar keys appear, how a new or deleted comment
 * looks, and how the cursor is read. Comment bodies are bound before any service call.
 */
#include "handler/item_handler.hpp"

#include <optional>
#include <string>

#include "handler/common.hpp"
#include "handler/render.hpp"
#include "http/binding.hpp"
#include "model/comment.hpp"
#include "response/response.hpp"
#include "utils/date_time.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

namespace {

using repository::CommentLike;
using repository::NewComment;
using repository::NewReply;
using repository::ThreadComment;
using repository::ThreadReply;
using response::Fail;
using service::MarkState;

// The text of a new comment or reply; nothing when the body cannot be bound
// or the text is empty, which is answered with 400.
std::optional<std::string> CommentText(http::Request& req) {
  // Binding failure yields an empty result; Content is moved out because body is local and dies
  // here.
  auto body = http::Bind<model::CommentRequest>(req);
  if (!body) return std::nullopt;
  return std::move(body->Content);
}

// The count's key comes from kind.likesKey. For example, on=true and count=3 give
// {"data":{"isliked":true,<likesKey>:3},"message":"success"}.
void RenderLike(json::Out& out, const kind::Kind& kind, const MarkState& s) {
  render::Data(
      out, [&](json::Out& o) { o.BeginMap().Field("isliked", s.on).Field(kind.likesKey, s.count).End(); });
}

// For example, on=false and count=2 give
// {"data":{"collections":2,"iscollected":false},"message":"success"}.
void RenderBookmark(json::Out& out, const MarkState& s) {
  render::Data(out, [&](json::Out& o) {
    o.BeginMap().Field("collections", s.count).Field("iscollected", s.on).End();
  });
}

void RenderViews(json::Out& out, std::int64_t views) {
  render::Data(out, [&](json::Out& o) { o.BeginMap().Field("views", views).End(); });
}

// A reply, listed or new: replyId writes "reply_id", an integer in the list
// and the path's text in a new one.
template <class F>
void RenderReplyRecord(json::Out& out, const kind::Kind& kind, std::int64_t id, std::string_view nickname,
                       std::string_view avatar, std::string_view content, const DateTime& at,
                       std::int64_t likes, F&& replyId) {
  out.BeginMap();
  // avatar is written only when the kind asks for it, while avater is always written, so for such
  // kinds both keys carry the same picture.
  if (kind.avatarOnReplies) out.Field("avatar", avatar);
  out.Field("avater", avatar)
      .Field("comment", content)
      .Field("commentDate", FormatDateTime(at))
      .Field("comment_Id", id)
      .Field("isreply", true)
      .Field("love_count", likes)
      .Field("nickname", nickname)
      .Key("reply_id");
  // Key("reply_id") has already been written, so replyId must write exactly one JSON value before
  // the map is closed.
  replyId(out);
  out.End();
}

void RenderThreadComment(json::Out& out, const kind::Kind& kind, const ThreadComment& c) {
  out.BeginMap();
  if (kind.avatarOnComments) out.Field("avatar", c.avatar);
  out.Field("avater", c.avatar)
      .Field("comment", c.content)
      .Field("commentDate", FormatDateTime(c.createdAt))
      .Field("comment_Id", c.id)
      .Field("love_count", c.likes)
      .Field("nickname", c.nickname)
      .Key("replies");
  // A listed comment with no replies shows replies as null, whereas a new comment always shows an
  // empty array.
  if (c.replies.empty()) {
    out.Null();
  } else {
    out.BeginArray();
    for (const ThreadReply& r : c.replies) {
      RenderReplyRecord(out, kind, r.id, r.nickname, r.avatar, r.content, r.createdAt, r.likes,
                        [&](json::Out& o) { o.Int(r.parentId); });
    }
    out.EndArray();
  }
  // reply_total is taken from the row's replyTotal rather than counted from the replies written
  // above.
  out.Field("reply_total", c.replyTotal);
  if (kind.userIdOnComments) out.Field("userId", c.userId);
  out.End();
}

// A page of a thread; null when it holds no comment.
void RenderThread(json::Out& out, const kind::Kind& kind, const std::vector<ThreadComment>& comments) {
  render::Page(out, "data", comments,
               [&](json::Out& o, const ThreadComment& c) { RenderThreadComment(o, kind, c); });
}

// A new comment, in the kind's shape (kind::AddedComment).
void RenderNewComment(json::Out& out, const kind::Kind& kind, const NewComment& c) {
  // Two flags give three shapes. Short gives full=false and snakeId=true, Long gives full=true and
  // snakeId=false, and any other value sets both true. Short writes only avater, comment,
  // commentDate, comment_Id, love_count, nickname (holding the username), replies and reply_total.
  const bool full = kind.added != kind::AddedComment::Short;
  const bool snakeId = kind.added != kind::AddedComment::Long;
  // Formatted once so that commentDate and createdAt carry identical text.
  const auto now = FormatDateTime(c.createdAt);
  render::Data(out, [&](json::Out& o) {
    o.BeginMap();
    if (full) o.Field("avatar", c.author.avatar);
    o.Field("avater", c.author.avatar).Field("comment", c.content).Field("commentDate", now);
    if (full) o.Field("commentId", c.id);
    if (snakeId) o.Field("comment_Id", c.id);
    if (full) {
      o.Field("content", c.content)
          .Field("createdAt", now)
          .Field("id", c.id)
          .Field("isLiked", false)
          .Field("likes", 0);
    }
    // A new comment has no likes or replies yet, so love_count and reply_total are 0 and replies
    // is an empty array. The full shapes fill nickname from the author's nickname, the short shape
    // from the username.
    o.Field("love_count", 0)
        .Field("nickname", full ? c.author.nickname : c.author.username)
        .Key("replies")
        .BeginArray()
        .EndArray()
        .Field("reply_total", 0);
    if (full) o.Field("userId", c.userId);
    // user_id appears only when the shape is both full and snake-cased, that is, for any value
    // other than Short and Long.
    if (full && snakeId) o.Field("user_id", c.userId);
    if (full) o.Field("username", c.author.username);
    o.End();
  });
}

void RenderNewReply(json::Out& out, const kind::Kind& kind, const NewReply& r) {
  render::Data(out, [&](json::Out& o) {
    // kind.replyByNickname chooses nickname or username for the nickname key. A new reply starts
    // at 0 likes, and its reply_id is the parentId text.
    RenderReplyRecord(o, kind, r.id, kind.replyByNickname ? r.author.nickname : r.author.username,
                      r.author.avatar, r.content, r.createdAt, 0,
                      [&](json::Out& w) { w.String(r.parentId); });
  });
}

constexpr std::string_view kCommentDeleted = "Comment deleted successfully";

void RenderCommentDeleted(json::Out& out, const kind::Kind& kind) {
  // MessageOnly writes a bare {"message": ...} with no data key; the other two cases wrap their
  // body in the data envelope.
  switch (kind.deleted) {
    case kind::DeletedComment::EmptyData:
      return render::Data(out, [](json::Out& o) { o.BeginMap().End(); });
    case kind::DeletedComment::MessageAsData:
      return render::Data(out, [](json::Out& o) { o.BeginMap().Field("message", kCommentDeleted).End(); });
    case kind::DeletedComment::MessageOnly:
      out.BeginMap().Field("message", kCommentDeleted).End();
      return;
  }
}

// comment_id is the path text and is echoed unchanged when deletedReplyEchoesId is set; otherwise
// data is {}.
void RenderReplyDeleted(json::Out& out, const kind::Kind& kind, std::string_view comment_id) {
  render::Data(out, [&](json::Out& o) {
    o.BeginMap();
    if (kind.deletedReplyEchoesId) o.Field("commentId", comment_id);
    o.End();
  });
}

// The liked flag's key comes from kind.commentLikedKey, while likes keeps a fixed key.
void RenderCommentLike(json::Out& out, const kind::Kind& kind, const CommentLike& like) {
  render::Data(out, [&](json::Out& o) {
    o.BeginMap().Field(kind.commentLikedKey, like.liked).Field("likes", like.likes).End();
  });
}

}  // namespace

// on=true likes and on=false unlikes. This lambda captures kind_ because RenderLike needs the
// kind's likes key; RenderBookmark needs no kind and is passed directly.
void ItemHandler::ChangeLike(http::Request& req, http::Response& res, bool on) const {
  render::Reply(res, service_->Like(req.Ctx(), req.UserID(), req.Param(kind_.idParam), on),
                [&](json::Out& out, const MarkState& s) { RenderLike(out, kind_, s); });
}

void ItemHandler::ChangeBookmark(http::Request& req, http::Response& res, bool on) const {
  render::Reply(res, service_->Bookmark(req.Ctx(), req.UserID(), req.Param(kind_.idParam), on),
                RenderBookmark);
}

void ItemHandler::Like(http::Request& req, http::Response& res) const { ChangeLike(req, res, true); }
void ItemHandler::Unlike(http::Request& req, http::Response& res) const { ChangeLike(req, res, false); }
void ItemHandler::Collect(http::Request& req, http::Response& res) const { ChangeBookmark(req, res, true); }
void ItemHandler::Uncollect(http::Request& req, http::Response& res) const {
  ChangeBookmark(req, res, false);
}

// Counting a view needs no user: only the item id goes to the service.
void ItemHandler::AddView(http::Request& req, http::Response& res) const {
  render::Reply(res, service_->AddView(req.Ctx(), req.Param(kind_.idParam)), RenderViews);
}

// "cursor" is a row offset: read by its leading digits ("5abc" skips 5) or
// by the number rule ("5abc" skips nothing), as the kind says.
void ItemHandler::GetComments(http::Request& req, http::Response& res) const {
  auto cursor = req.Query("cursor");
  auto offset = kind_.cursorLeadingDigits ? LeadingInteger(cursor) : ParseNumber(cursor);
  // limit falls back to kind_.commentPageSize when the query lacks it, and both offset and limit
  // then go to the service as parsed.
  auto limit = ParseNumber(req.QueryOr("limit", kind_.commentPageSize));
  render::Reply(
      res, service_->GetComments(req.Ctx(), req.Param(kind_.idParam), offset, limit),
      [&](json::Out& out, const std::vector<ThreadComment>& page) { RenderThread(out, kind_, page); });
}

void ItemHandler::AddComment(http::Request& req, http::Response& res) const {
  // A body that fails to bind stops here with InvalidRequest, before the service is called.
  auto content = CommentText(req);
  if (!content) return Fail(res, InvalidRequest());
  render::Reply(res, service_->AddComment(req.Ctx(), req.UserID(), req.Param(kind_.idParam), *content),
                [&](json::Out& out, const NewComment& c) { RenderNewComment(out, kind_, c); });
}

void ItemHandler::ReplyComment(http::Request& req, http::Response& res) const {
  auto content = CommentText(req);
  if (!content) return Fail(res, InvalidRequest());
  // The reply is tied both to the item, through kind_.idParam, and to the parent comment, through
  // the commentId path value.
  render::Reply(res,
                service_->ReplyComment(req.Ctx(), req.UserID(), req.Param(kind_.idParam),
                                       req.Param("commentId"), *content),
                [&](json::Out& out, const NewReply& r) { RenderNewReply(out, kind_, r); });
}

void ItemHandler::DeleteComment(http::Request& req, http::Response& res) const {
  render::Reply(
      res, service_->DeleteComment(req.Ctx(), req.UserID(), req.Param(kind_.idParam), req.Param("commentId")),
      [&](json::Out& out) { RenderCommentDeleted(out, kind_); });
}

void ItemHandler::DeleteReply(http::Request& req, http::Response& res) const {
  // commentId is read once and captured, so the renderer echoes exactly the text the service was
  // given.
  auto commentId = req.Param("commentId");
  render::Reply(res, service_->DeleteReply(req.Ctx(), req.UserID(), req.Param(kind_.idParam), commentId),
                [&](json::Out& out) { RenderReplyDeleted(out, kind_, commentId); });
}

void ItemHandler::LikeComment(http::Request& req, http::Response& res) const {
  // Only the user and the comment id reach the service; the item id in the path is not passed.
  render::Reply(res, service_->LikeComment(req.Ctx(), req.UserID(), req.Param("commentId")),
                [&](json::Out& out, const CommentLike& like) { RenderCommentLike(out, kind_, like); });
}

// The handler keeps kind by reference, so the Kind passed here must outlive the handler.
std::shared_ptr<ItemHandler> NewItemHandler(const kind::Kind& kind,
                                            std::shared_ptr<service::ItemService> service) {
  return std::make_shared<ItemHandler>(kind, std::move(service));
}

}  // namespace lorvane::handler
