#pragma once
// The likes, bookmarks, views and comment threads of one kind of catalogue
// item; one instance per row of the kind table.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "repository/comments.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// A like or bookmark after a change: the constant flag of the operation and
// the count that the reply shows.
struct MarkState {
  bool on = false;
  std::int64_t count = 0;
};

class ItemService {
 public:
  virtual ~ItemService() = default;

  // Likes (on) or unlikes the item; the count is its stored likes.
  virtual Result<MarkState> Like(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                 bool on) const = 0;
  // Bookmarks (on) or un-bookmarks the item; the count is the stored
  // counter or, where the kind says so, the live number of bookmarks.
  virtual Result<MarkState> Bookmark(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                     bool on) const = 0;
  // Counts a view; gives the views the reply shows.
  virtual Result<std::int64_t> AddView(const Context& ctx, std::string_view item_id) const = 0;

  virtual Result<std::vector<repository::ThreadComment>> GetComments(const Context& ctx,
                                                                     std::string_view item_id,
                                                                     std::int64_t offset,
                                                                     std::int64_t limit) const = 0;
  virtual Result<repository::NewComment> AddComment(const Context& ctx, std::int64_t user_id,
                                                    std::string_view item_id,
                                                    std::string_view content) const = 0;
  virtual Result<repository::NewReply> ReplyComment(const Context& ctx, std::int64_t user_id,
                                                    std::string_view item_id, std::string_view comment_id,
                                                    std::string_view content) const = 0;
  virtual Result<void> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                     std::string_view comment_id) const = 0;
  virtual Result<void> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view item_id,
                                   std::string_view comment_id) const = 0;
  // Comment likes belong to no item, so no item id.
  virtual Result<repository::CommentLike> LikeComment(const Context& ctx, std::int64_t user_id,
                                                      std::string_view comment_id) const = 0;
};

std::shared_ptr<ItemService> NewItemService(std::shared_ptr<db::Database> db, const kind::Kind& kind);

}  // namespace lorvane::service
