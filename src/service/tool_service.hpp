#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <vector>

#include "model/tool.hpp"
#include "repository/tool_repository.hpp"
#include "utils/context.hpp"
#include "utils/image_downloads.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

using RecordMap = boost::json::object;

// The public tool catalogue and tool submission. The likes, bookmarks, views
// and comment threads of tools are ItemService's.
class ToolService {
 public:
  virtual ~ToolService() = default;
  virtual Result<RecordMap> GetTool(const Context& ctx, std::string_view tool_id,
                                    std::int64_t user_id) const = 0;
  virtual Result<RecordMap> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                     const std::vector<std::string>& tags, std::string_view sort,
                                     std::string_view cursor, std::int64_t page_size) const = 0;
  virtual Result<RecordMap> SearchTools(const Context& ctx, std::string_view keyword, std::string_view cursor,
                                        std::int64_t page_size) const = 0;
  // Normalises every screenshot, then stores the tool as "pending".
  virtual Result<RecordMap> SubmitTool(const Context& ctx, std::int64_t user_id,
                                       const model::ToolSubmitRequest& req) const = 0;
};

// downloads bounds the screenshot downloads of submissions.
std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<image::DownloadGate> downloads);

}  // namespace lorvane::service
