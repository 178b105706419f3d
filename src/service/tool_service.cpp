#include "service/tool_service.hpp"

#include <boost/json/array.hpp>

#include "service/list_reply.hpp"
#include "utils/numbers.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

class toolService final : public ToolService {
 public:
  toolService(std::shared_ptr<repository::ToolRepository> toolRepo,
              std::shared_ptr<const media::UploadService> downloads)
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
    auto downloads = downloads_->ForRequest(ctx, user_id);
    boost::json::array images;
    for (const auto& ref : req.Images) {
      if (ref.empty()) continue;
      auto normalised = downloads.ProcessImageURL(ref);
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

  Result<RecordMap> LikeTool(const Context& ctx, std::int64_t user_id,
                             std::string_view tool_id) const override {
    if (auto done = toolRepo_->AddLike(ctx, user_id, tool_id); !done) return done.error();
    return LikeReply(ctx, tool_id, true);
  }

  Result<RecordMap> UnlikeTool(const Context& ctx, std::int64_t user_id,
                               std::string_view tool_id) const override {
    if (auto done = toolRepo_->RemoveLike(ctx, user_id, tool_id); !done) return done.error();
    return LikeReply(ctx, tool_id, false);
  }

  Result<RecordMap> CollectTool(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                std::string_view) const override {
    if (auto done = toolRepo_->CollectTool(ctx, user_id, tool_id); !done) return done.error();
    return CollectReply(ctx, tool_id, true);
  }

  Result<RecordMap> UncollectTool(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                  std::string_view) const override {
    if (auto done = toolRepo_->UncollectTool(ctx, user_id, tool_id); !done) return done.error();
    return CollectReply(ctx, tool_id, false);
  }

  // The views of the approved tool's detail; 0 when it has none to show.
  Result<RecordMap> AddView(const Context& ctx, std::string_view tool_id) const override {
    if (auto done = toolRepo_->AddView(ctx, tool_id); !done) return done.error();
    std::int64_t views = 0;
    if (auto tool = toolRepo_->GetByID(ctx, tool_id); tool) {
      if (auto it = tool->find("views"); it != tool->end() && it->value().is_int64()) {
        views = it->value().as_int64();
      }
    }
    return DataReply(RecordMap{{"views", views}});
  }

  Result<RecordMap> GetComments(const Context& ctx, std::string_view tool_id, std::string_view cursor,
                                std::int64_t limit) const override {
    auto rows = toolRepo_->GetComments(ctx, tool_id, LeadingInteger(cursor), limit);
    if (!rows) return rows.error();
    return ListReply("data", std::move(*rows));
  }

  Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                               std::string_view, std::string_view content) const override {
    auto comment = toolRepo_->AddComment(ctx, user_id, tool_id, content);
    if (!comment) return comment.error();
    return DataReply(std::move(*comment));
  }

  Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                 std::string_view comment_id, std::string_view,
                                 std::string_view content) const override {
    auto reply = toolRepo_->ReplyComment(ctx, user_id, tool_id, comment_id, content);
    if (!reply) return reply.error();
    return DataReply(std::move(*reply));
  }

  Result<RecordMap> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                  std::string_view comment_id) const override {
    if (auto done = toolRepo_->DeleteComment(ctx, user_id, tool_id, comment_id); !done) return done.error();
    return DataReply(RecordMap{});
  }

  Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                std::string_view comment_id) const override {
    if (auto done = toolRepo_->DeleteReply(ctx, user_id, tool_id, comment_id); !done) return done.error();
    return DataReply(RecordMap{});
  }

  Result<RecordMap> LikeComment(const Context& ctx, std::int64_t user_id, std::string_view,
                                std::string_view comment_id) const override {
    auto like = toolRepo_->LikeComment(ctx, user_id, comment_id);
    if (!like) return like.error();
    return DataReply(RecordMap{{"isliked", like->liked}, {"likes", like->likes}});
  }

 private:
  // The count is read after the change; a failed read shows 0.
  Result<RecordMap> LikeReply(const Context& ctx, std::string_view tool_id, bool liked) const {
    auto likes = toolRepo_->GetLikes(ctx, tool_id);
    return DataReply(RecordMap{{"isliked", liked}, {"likes", likes ? *likes : 0}});
  }

  // The live number of bookmark rows; here a failed read fails the reply.
  Result<RecordMap> CollectReply(const Context& ctx, std::string_view tool_id, bool collected) const {
    auto count = toolRepo_->GetCollectionCount(ctx, tool_id);
    if (!count) return wrap("failed to get collection count", count.error());
    return DataReply(RecordMap{{"collections", *count}, {"iscollected", collected}});
  }

  std::shared_ptr<repository::ToolRepository> toolRepo_;
  std::shared_ptr<const media::UploadService> downloads_;
};

}  // namespace

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<const media::UploadService> downloads) {
  return std::make_shared<toolService>(std::move(toolRepo), std::move(downloads));
}

}  // namespace lorvane::service
