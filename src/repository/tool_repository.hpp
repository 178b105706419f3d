#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "repository/comments.hpp"
#include "repository/submission.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

using RecordMap = boost::json::object;

// Tools of the catalogue, their likes, bookmarks, views and comment threads.
// Item and comment ids from paths are passed on as text.
class ToolRepository {
 public:
  virtual ~ToolRepository() = default;
  virtual Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                       std::string_view content) const = 0;
  virtual Result<void> AddLike(const Context& ctx, std::int64_t user_id, std::string_view tool_id) const = 0;
  virtual Result<void> AddView(const Context& ctx, std::string_view tool_id) const = 0;
  // Stores a submitted tool as "pending" with its tags, images in order and
  // the submitter as contributor, all in one transaction; answers with the
  // submission's reply map.
  virtual Result<RecordMap> Create(const Context& ctx, std::int64_t user_id, const RecordMap& tool) const = 0;
  virtual Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                        std::string_view tool_id) const = 0;
  virtual Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                                     std::string_view tool_id) const = 0;
  virtual Result<void> CollectTool(const Context& ctx, std::int64_t user_id,
                                   std::string_view tool_id) const = 0;
  virtual Result<void> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                     std::string_view comment_id) const = 0;
  virtual Result<void> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                   std::string_view comment_id) const = 0;
  // The detail of an approved tool; "tool not found" when there is none.
  virtual Result<RecordMap> GetByID(const Context& ctx, std::string_view tool_id) const = 0;
  virtual Result<std::int64_t> GetCollectionCount(const Context& ctx, std::string_view tool_id) const = 0;
  virtual Result<std::vector<RecordMap>> GetComments(const Context& ctx, std::string_view tool_id,
                                                     std::int64_t offset, std::int64_t limit) const = 0;
  virtual Result<std::int64_t> GetLikes(const Context& ctx, std::string_view tool_id) const = 0;
  virtual Result<std::vector<RecordMap>> GetTools(const Context& ctx,
                                                  const std::vector<std::string>& categories,
                                                  const std::vector<std::string>& tags, std::string_view sort,
                                                  std::string_view cursor, std::int64_t page_size) const = 0;
  virtual Result<CommentLike> LikeComment(const Context& ctx, std::int64_t user_id,
                                          std::string_view comment_id) const = 0;
  virtual Result<void> RemoveLike(const Context& ctx, std::int64_t user_id,
                                  std::string_view tool_id) const = 0;
  virtual Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                         std::string_view comment_id, std::string_view content) const = 0;
  virtual Result<std::vector<RecordMap>> Search(const Context& ctx, std::string_view keyword,
                                                std::string_view cursor, std::int64_t page_size) const = 0;

  virtual Result<void> UncollectTool(const Context& ctx, std::int64_t user_id,
                                     std::string_view tool_id) const = 0;
};

// large_submissions: the turns of large submissions (kLargeSubmissionSlots),
// shared by the submitting repositories.
std::shared_ptr<ToolRepository> NewToolRepository(
    std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions =
                                          std::make_shared<ConcurrencyLimit>(kLargeSubmissionSlots));

}  // namespace lorvane::repository
