#include "service/tool_service.hpp"

#include <boost/json/array.hpp>

#include "utils/image.hpp"

namespace lorvane::service {

namespace {

// {"message": "success", "data": rows}; no rows is null, not [].
RecordMap ListReply(std::vector<RecordMap> rows) {
  boost::json::value data = nullptr;
  if (!rows.empty()) {
    boost::json::array list;
    list.reserve(rows.size());
    for (auto& r : rows) list.emplace_back(std::move(r));
    data = std::move(list);
  }
  return RecordMap{{"message", "success"}, {"data", std::move(data)}};
}

class toolService final : public ToolService {
 public:
  explicit toolService(std::shared_ptr<repository::ToolRepository> toolRepo)
      : toolRepo_(std::move(toolRepo)) {}

  Result<RecordMap> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                             const std::vector<std::string>& tags, std::string_view sort,
                             std::string_view cursor, std::int64_t page_size) const override {
    auto rows = toolRepo_->GetTools(ctx, categories, tags, sort, cursor, page_size);
    if (!rows) return rows.error();
    return ListReply(std::move(*rows));
  }

  Result<RecordMap> SearchTools(const Context& ctx, std::string_view keyword, std::string_view cursor,
                                std::int64_t page_size) const override {
    auto rows = toolRepo_->Search(ctx, keyword, cursor, page_size);
    if (!rows) return rows.error();
    return ListReply(std::move(*rows));
  }

  Result<RecordMap> SubmitTool(const Context& ctx, std::int64_t user_id,
                               const model::ToolSubmitRequest& req) const override {
    // Data URIs and web addresses become stored files; an entry that cannot
    // be stored is dropped, a failed download keeps its address.
    boost::json::array images;
    for (const auto& ref : req.Images) {
      if (ref.empty()) continue;
      auto normalised = image::ProcessImageURL(ref);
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
};

}  // namespace

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo) {
  return std::make_shared<toolService>(std::move(toolRepo));
}

}  // namespace lorvane::service
