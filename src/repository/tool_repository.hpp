#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "model/catalogue.hpp"
#include "model/tool.hpp"
#include "repository/submission.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Tools of the catalogue (their likes, bookmarks, views and comment threads:
// ItemMarks, CommentThreads).
// Item and comment ids from paths are passed on as text.
class ToolRepository {
 public:
  virtual ~ToolRepository() = default;
  // Stores a submitted tool as "pending" with its tags, images in order (as
  // given: the service has normalised them) and the submitter as
  // contributor, all in one transaction.
  virtual Result<model::Submission> Create(const Context& ctx, std::int64_t user_id,
                                           const model::ToolSubmitRequest& tool) const = 0;
  virtual Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                        std::string_view tool_id) const = 0;
  virtual Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                                     std::string_view tool_id) const = 0;
  // The detail of an approved tool (GetByID); nothing when there is none.
  virtual Result<std::optional<model::ToolDetail>> GetDetail(const Context& ctx,
                                                             std::string_view tool_id) const = 0;
  // Approved tools; cursor: only tools created before this local time
  // (YYYY-MM-DD HH:MM:SS; any other text is ignored).
  virtual Result<std::vector<model::ToolSummary>> GetTools(const Context& ctx,
                                                           const std::vector<std::string>& categories,
                                                           const std::vector<std::string>& tags,
                                                           std::string_view sort, std::string_view cursor,
                                                           std::int64_t page_size) const = 0;
  // The search reads only each tool's first image.
  virtual Result<std::vector<model::ToolSummary>> Search(const Context& ctx, std::string_view keyword,
                                                         std::string_view cursor,
                                                         std::int64_t page_size) const = 0;
};

// large_submissions: the turns of large submissions (kLargeSubmissionSlots),
// shared by the submitting repositories.
std::shared_ptr<ToolRepository> NewToolRepository(
    std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions =
                                          std::make_shared<ConcurrencyLimit>(kLargeSubmissionSlots));

}  // namespace lorvane::repository
