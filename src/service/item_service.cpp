/*
 * Serves likes, bookmarks, views and comment threads for one catalogue kind, chosen by the Kind
 * row given at construction. Likes, bookmarks and views go through an ItemMarks object, and
 * comments and replies through a CommentThreads object. Both are built over the same database
 * handle and kind. Every method forwards to one of them; only Bookmark adds a step, a second count
 * read for kinds that ask for a live bookmark number.
 */
#include "service/item_service.hpp"

#include "repository/interactions.hpp"

namespace lorvane::service {

namespace {

using repository::Mark;

class itemService final : public ItemService {
 public:
  // marks_ receives db before threads_ takes it by move. Members are initialised in declaration
  // order, so declaring threads_ above marks_ would leave marks_ with an empty pointer.
  itemService(std::shared_ptr<db::Database> db, const kind::Kind& kind)
      : kind_(kind), marks_(db, kind), threads_(std::move(db), kind) {}

  Result<MarkState> Like(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                         bool on) const override {
    // The count comes from the change itself, and the on flag is echoed as given, not read back.
    auto likes = marks_.Change(ctx, Mark::Like, on, user_id, item_id);
    if (!likes) return likes.error();
    return MarkState{on, *likes};
  }

  // A live count is read after the change is committed, and its failure
  // fails the reply although the change stays.
  Result<MarkState> Bookmark(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                             bool on) const override {
    auto stored = marks_.Change(ctx, Mark::Collection, on, user_id, item_id);
    if (!stored) return stored.error();
    // Kinds without liveBookmarkCount reply with the stored counter from the change, so they need
    // no second read.
    if (!kind_.liveBookmarkCount) return MarkState{on, *stored};
    auto live = marks_.CountBookmarks(ctx, item_id);
    // If the change succeeds but the count read fails, the caller sees an error even though the
    // bookmark is already stored.
    if (!live) return wrap("failed to get collection count", live.error());
    return MarkState{on, *live};
  }

  Result<std::int64_t> AddView(const Context& ctx, std::string_view item_id) const override {
    return marks_.AddView(ctx, item_id);
  }

  Result<std::vector<repository::ThreadComment>> GetComments(const Context& ctx, std::string_view item_id,
                                                             std::int64_t offset,
                                                             std::int64_t limit) const override {
    return threads_.Page(ctx, item_id, offset, limit);
  }

  Result<repository::NewComment> AddComment(const Context& ctx, std::int64_t user_id,
                                            std::string_view item_id,
                                            std::string_view content) const override {
    return threads_.Add(ctx, user_id, item_id, content);
  }

  Result<repository::NewReply> ReplyComment(const Context& ctx, std::int64_t user_id,
                                            std::string_view item_id, std::string_view comment_id,
                                            std::string_view content) const override {
    return threads_.Reply(ctx, user_id, item_id, comment_id, content);
  }

  Result<void> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                             std::string_view comment_id) const override {
    return threads_.Delete(ctx, user_id, item_id, comment_id);
  }

  Result<void> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                           std::string_view comment_id) const override {
    return threads_.DeleteReply(ctx, user_id, item_id, comment_id);
  }

  Result<repository::CommentLike> LikeComment(const Context& ctx, std::int64_t user_id,
                                              std::string_view comment_id) const override {
    // Only the comment id identifies the target, so the same call serves comments of any item.
    return threads_.Like(ctx, user_id, comment_id);
  }

 private:
  // This is a reference, so the Kind passed in must outlive the service.
  const kind::Kind& kind_;
  repository::ItemMarks marks_;
  repository::CommentThreads threads_;
};

}  // namespace

std::shared_ptr<ItemService> NewItemService(std::shared_ptr<db::Database> db, const kind::Kind& kind) {
  // One instance is made per kind, each with its own copy of the database handle.
  return std::make_shared<itemService>(std::move(db), kind);
}

}  // namespace lorvane::service
