/*
 * Implements ToolService over a tool repository and a media upload service. Listing, search and
 * detail go straight to the repository; the detail passes through DetailWithMarks with the tool
 * kind, so the caller's marks come with it. Only SubmitTool does work of its own: it rewrites the
 * screenshot list before the repository stores the request.
 */
#include "service/tool_service.hpp"

#include "service/detail.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

class toolService final : public ToolService {
 public:
  toolService(std::shared_ptr<repository::ToolRepository> toolRepo,
              std::shared_ptr<const media::UploadService> downloads)
      : toolRepo_(std::move(toolRepo)), downloads_(std::move(downloads)) {}

  Result<std::vector<model::ToolSummary>> GetTools(const Context& ctx,
                                                   const std::vector<std::string>& categories,
                                                   const std::vector<std::string>& tags,
                                                   std::string_view sort, std::string_view cursor,
                                                   std::int64_t page_size) const override {
    // Filters, sort, cursor and page size reach the repository unchanged, with no checks here.
    return toolRepo_->GetTools(ctx, categories, tags, sort, cursor, page_size);
  }

  Result<std::vector<model::ToolSummary>> SearchTools(const Context& ctx, std::string_view keyword,
                                                      std::string_view cursor,
                                                      std::int64_t page_size) const override {
    return toolRepo_->Search(ctx, keyword, cursor, page_size);
  }

  Result<model::Submission> SubmitTool(const Context& ctx, std::int64_t user_id,
                                       const model::ToolSubmitRequest& req) const override {
    // Data URIs and web addresses become stored files; an entry that cannot
    // be stored is dropped, a failed download keeps its address. The
    // downloads run one after another and share the request's time.
    auto downloads = downloads_->ForRequest(ctx, user_id);
    // The copy keeps every other field of the request. Its image list is refilled only with
    // normalised entries, in the order they were sent.
    model::ToolSubmitRequest tool = req;
    tool.Images.clear();
    for (const auto& ref : req.Images) {
      // Empty entries are skipped without any download attempt.
      if (ref.empty()) continue;
      auto normalised = downloads.ProcessImageURL(ref);
      // An error result or an empty reference leaves the entry out, so three refs with one such
      // result store two.
      if (normalised && !normalised->empty()) tool.Images.push_back(std::move(*normalised));
    }
    return toolRepo_->Create(ctx, user_id, tool);
  }

  Result<model::ToolDetail> GetTool(const Context& ctx, std::string_view tool_id,
                                    std::int64_t user_id) const override {
    return DetailWithMarks<model::ToolDetail>(ctx, *toolRepo_, kind::kTool, tool_id, user_id);
  }

 private:
  std::shared_ptr<repository::ToolRepository> toolRepo_;
  std::shared_ptr<const media::UploadService> downloads_;
};

}  // namespace

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<const media::UploadService> downloads) {
  return std::make_shared<toolService>(std::move(toolRepo), std::move(downloads));
}

}  // namespace lorvane::service
