#include "service/tool_service.hpp"

#include <boost/json/array.hpp>

#include "service/list_reply.hpp"
#include "utils/image.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

class toolService final : public ToolService {
 public:
  toolService(std::shared_ptr<repository::ToolRepository> toolRepo,
              std::shared_ptr<image::DownloadGate> downloads)
      : toolRepo_(std::move(toolRepo)), downloads_(std::move(downloads)) {}

  Result<RecordMap> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                             const std::vector<std::string>& tags, std::string_view sort,
                             std::string_view cursor, std::int64_t page_size) const override {
    auto rows = toolRepo_->GetTools(ctx, categories, tags, sort, cursor, page_size);
    if (!rows) return rows.error();
    return ListReply("data", std::move(*rows));
  }

  Result<RecordMap> SearchTools(const Context& ctx, std::string_view keyword, std::string_view cursor,
                                std::int64_t page_size) const override {
    auto rows = toolRepo_->Search(ctx, keyword, cursor, page_size);
    if (!rows) return rows.error();
    return ListReply("data", std::move(*rows));
  }

  Result<RecordMap> SubmitTool(const Context& ctx, std::int64_t user_id,
                               const model::ToolSubmitRequest& req) const override {
    // Data URIs and web addresses become stored files; an entry that cannot
    // be stored is dropped, a failed download keeps its address. The
    // downloads run one after another and share the request's time.
    image::RequestDownloads downloads(*downloads_, ctx, user_id);
    boost::json::array images;
    for (const auto& ref : req.Images) {
      if (ref.empty()) continue;
      auto normalised = image::ProcessImageURL(ref, downloads.AsDownloader());
      if (normalised && !normalised->empty()) images.emplace_back(std::move(*normalised));
    }
    boost::json::array tags;
    for (const auto& tag : req.Tags) tags.emplace_back(tag);
    RecordMap tool{
        {"name", req.Name},
        {"link", req.Link},
        {"description", req.Description},
        {"description_detail", req.DescriptionDetail},
        {"category", req.Category},
        {"tags", std::move(tags)},
        {"images", std::move(images)},
    };
    auto created = toolRepo_->Create(ctx, user_id, tool);
    if (!created) return created.error();
    return RecordMap{{"message", "Tool submitted successfully"}, {"data", std::move(*created)}};
  }

  Result<RecordMap> GetTool(const Context& ctx, std::string_view tool_id,
                            std::int64_t user_id) const override {
    auto tool = toolRepo_->GetByID(ctx, tool_id);
    if (!tool) return tool.error();
    if (user_id > 0) {
      // A failed check reads as false.
      auto liked = toolRepo_->CheckUserLike(ctx, user_id, tool_id);
      auto collected = toolRepo_->CheckUserCollect(ctx, user_id, tool_id);
      (*tool)["isliked"] = liked && *liked;
      (*tool)["iscollected"] = collected && *collected;
    }
    return RecordMap{{"message", "success"}, {"data", std::move(*tool)}};
  }

 private:
  std::shared_ptr<repository::ToolRepository> toolRepo_;
  std::shared_ptr<image::DownloadGate> downloads_;
};

}  // namespace

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<image::DownloadGate> downloads) {
  return std::make_shared<toolService>(std::move(toolRepo), std::move(downloads));
}

}  // namespace lorvane::service
