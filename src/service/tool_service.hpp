#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <vector>

#include "media/upload_service.hpp"
#include "model/tool.hpp"
#include "repository/tool_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

using RecordMap = boost::json::object;

// The public tool catalogue, tool submission, and the likes, bookmarks, views
// and comment threads of tools. The kind words handed in by the handler are
// not consulted: these operations always act on tools.
class ToolService {
 public:
  virtual ~ToolService() = default;
  virtual Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                       std::string_view kind, std::string_view content) const = 0;
  virtual Result<RecordMap> AddView(const Context& ctx, std::string_view tool_id) const = 0;
  virtual Result<RecordMap> CollectTool(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                        std::string_view kind) const = 0;
  virtual Result<RecordMap> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                          std::string_view comment_id) const = 0;
  virtual Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                        std::string_view comment_id) const = 0;
  // cursor: the number of newest comments to skip, read from its leading
  // digits.
  virtual Result<RecordMap> GetComments(const Context& ctx, std::string_view tool_id, std::string_view cursor,
                                        std::int64_t limit) const = 0;
  virtual Result<RecordMap> GetTool(const Context& ctx, std::string_view tool_id,
                                    std::int64_t user_id) const = 0;
  virtual Result<RecordMap> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                     const std::vector<std::string>& tags, std::string_view sort,
                                     std::string_view cursor, std::int64_t page_size) const = 0;
  virtual Result<RecordMap> LikeComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                        std::string_view comment_id) const = 0;
  virtual Result<RecordMap> LikeTool(const Context& ctx, std::int64_t user_id,
                                     std::string_view tool_id) const = 0;
  virtual Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                         std::string_view comment_id, std::string_view kind,
                                         std::string_view content) const = 0;
  virtual Result<RecordMap> SearchTools(const Context& ctx, std::string_view keyword, std::string_view cursor,
                                        std::int64_t page_size) const = 0;
  virtual Result<RecordMap> UncollectTool(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                          std::string_view kind) const = 0;
  virtual Result<RecordMap> UnlikeTool(const Context& ctx, std::int64_t user_id,
                                       std::string_view tool_id) const = 0;
  // Normalises every screenshot, then stores the tool as "pending".
  virtual Result<RecordMap> SubmitTool(const Context& ctx, std::int64_t user_id,
                                       const model::ToolSubmitRequest& req) const = 0;
};

// downloads normalises the screenshots of submissions (the media component's
// normaliser, under its download bounds).
std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<const media::UploadService> downloads);

}  // namespace lorvane::service
