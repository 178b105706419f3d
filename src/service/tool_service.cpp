#include "service/tool_service.hpp"

#include <boost/json/array.hpp>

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
