#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/upload_service.hpp"
#include "model/tool.hpp"
#include "repository/tool_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The public tool catalogue, tool submission, and the likes, bookmarks, views
// and comment threads of tools. The kind words handed in by the handler are
// not consulted: these operations always act on tools.
class ToolService {
 public:
  virtual ~ToolService() = default;
  // The detail with the caller's like and bookmark (none for user id 0);
  // "Tool not found" (NotFound) when there is none.
  virtual Result<model::ToolDetail> GetTool(const Context& ctx, std::string_view tool_id,
                                            std::int64_t user_id) const = 0;
  virtual Result<std::vector<model::ToolSummary>> GetTools(const Context& ctx,
                                                           const std::vector<std::string>& categories,
                                                           const std::vector<std::string>& tags,
                                                           std::string_view sort, std::string_view cursor,
                                                           std::int64_t page_size) const = 0;
  virtual Result<std::vector<model::ToolSummary>> SearchTools(const Context& ctx, std::string_view keyword,
                                                              std::string_view cursor,
                                                              std::int64_t page_size) const = 0;
  // Normalises every screenshot, then stores the tool as "pending".
  virtual Result<model::Submission> SubmitTool(const Context& ctx, std::int64_t user_id,
                                               const model::ToolSubmitRequest& req) const = 0;
};

// downloads normalises the screenshots of submissions (the media component's
// normaliser, under its download bounds).
std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<const media::UploadService> downloads);

}  // namespace lorvane::service
