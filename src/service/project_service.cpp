#include "service/project_service.hpp"

#include <boost/json/array.hpp>

#include "service/list_reply.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

// The record map of an upload or update: every key set, the lists always
// lists (an absent "images" is an empty one).
// An approved project's edits are not reviewed again, so its link must be a
// web address from the start.
Result<void> CheckLink(const model::ProjectUploadRequest& req) {
  if (req.Github.empty() || IsWebAddress(req.Github)) return {};
  return InvalidInput("github must be a web address starting with http:// or https://");
}

RecordMap ProjectRecord(const model::ProjectUploadRequest& req) {
  boost::json::array techs, images;
  for (const auto& t : req.TechStack) techs.emplace_back(t);
  for (const auto& i : req.Images) images.emplace_back(i);
  return RecordMap{
      {"name", req.Name},
      {"description", req.Description},
      {"detail", req.Detail},
      {"github", req.Github},
      {"category", req.Category},
      {"techStack", std::move(techs)},
      {"images", std::move(images)},
  };
}

class projectService final : public ProjectService {
 public:
  explicit projectService(std::shared_ptr<repository::ProjectRepository> projectRepo)
      : projectRepo_(std::move(projectRepo)) {}

  Result<RecordMap> GetProjects(const Context& ctx, std::string_view category,
                                const std::vector<std::string>& technologies, std::string_view sort,
                                std::int64_t limit, std::string_view cursor) const override {
    auto rows = projectRepo_->GetProjects(ctx, category, technologies, sort, limit, cursor);
    if (!rows) return rows.error();
    return ListReply("data", std::move(*rows));
  }

  Result<RecordMap> SearchProjects(const Context& ctx, std::string_view keyword,
                                   const std::vector<std::string>& categories, std::string_view cursor,
                                   std::int64_t limit) const override {
    auto rows = projectRepo_->Search(ctx, keyword, categories, cursor, limit);
    if (!rows) return rows.error();
    return ListReply("data", std::move(*rows));
  }

  Result<RecordMap> GetProject(const Context& ctx, std::string_view project_id) const override {
    auto project = projectRepo_->GetByID(ctx, project_id);
    if (!project) return project.error();
    return RecordMap{{"message", "success"}, {"data", std::move(*project)}};
  }

  Result<RecordMap> LikeProject(const Context& ctx, std::int64_t user_id,
                                std::string_view project_id) const override {
    return Data(projectRepo_->LikeProject(ctx, user_id, project_id));
  }

  Result<RecordMap> UnlikeProject(const Context& ctx, std::int64_t user_id,
                                  std::string_view project_id) const override {
    return Data(projectRepo_->UnlikeProject(ctx, user_id, project_id));
  }

  Result<RecordMap> CollectProject(const Context& ctx, std::int64_t user_id,
                                   std::string_view project_id) const override {
    if (auto done = projectRepo_->CollectProject(ctx, user_id, project_id); !done) return done.error();
    return CollectReply(ctx, project_id, true);
  }

  Result<RecordMap> UncollectProject(const Context& ctx, std::int64_t user_id,
                                     std::string_view project_id) const override {
    if (auto done = projectRepo_->UncollectProject(ctx, user_id, project_id); !done) return done.error();
    return CollectReply(ctx, project_id, false);
  }

  Result<RecordMap> AddView(const Context& ctx, std::string_view project_id) const override {
    auto views = projectRepo_->AddView(ctx, project_id);
    if (!views) return views.error();
    return DataReply(RecordMap{{"views", *views}});
  }

  Result<RecordMap> GetComments(const Context& ctx, std::string_view project_id, std::int64_t cursor,
                                std::int64_t limit) const override {
    auto rows = projectRepo_->GetComments(ctx, project_id, cursor, limit);
    if (!rows) return rows.error();
    return ListReply("data", std::move(*rows));
  }

  Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                               std::string_view content) const override {
    return Data(projectRepo_->AddComment(ctx, user_id, project_id, content));
  }

  Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                 std::string_view comment_id, std::string_view content) const override {
    return Data(projectRepo_->ReplyComment(ctx, user_id, project_id, comment_id, content));
  }

  // This reply alone carries no "data".
  Result<RecordMap> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                  std::string_view comment_id) const override {
    if (auto done = projectRepo_->DeleteComment(ctx, user_id, project_id, comment_id); !done) {
      return done.error();
    }
    return RecordMap{{"message", "Comment deleted successfully"}};
  }

  Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                std::string_view comment_id) const override {
    return Data(projectRepo_->DeleteReply(ctx, user_id, project_id, comment_id));
  }

  Result<RecordMap> LikeComment(const Context& ctx, std::int64_t user_id,
                                std::string_view comment_id) const override {
    auto like = projectRepo_->LikeComment(ctx, user_id, comment_id);
    if (!like) return like.error();
    return DataReply(RecordMap{{"isLiked", like->liked}, {"likes", like->likes}});
  }

  Result<RecordMap> UploadProject(const Context& ctx, std::int64_t user_id,
                                  const model::ProjectUploadRequest& req) const override {
    if (auto link = CheckLink(req); !link) return link.error();
    auto created = projectRepo_->Create(ctx, user_id, ProjectRecord(req));
    if (!created) return created.error();
    return RecordMap{{"message", "Project uploaded successfully"}, {"data", std::move(*created)}};
  }

  Result<RecordMap> UpdateProject(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                  const model::ProjectUploadRequest& req) const override {
    if (auto link = CheckLink(req); !link) return link.error();
    auto updated = projectRepo_->Update(ctx, user_id, project_id, ProjectRecord(req));
    if (!updated) return updated.error();
    return RecordMap{{"message", "Project updated successfully"}, {"data", std::move(*updated)}};
  }

 private:
  // The repository's map as "data", or its error unchanged.
  static Result<RecordMap> Data(Result<RecordMap> map) {
    if (!map) return map.error();
    return DataReply(std::move(*map));
  }

  // The live number of bookmark rows; a failed read fails the reply.
  Result<RecordMap> CollectReply(const Context& ctx, std::string_view project_id, bool collected) const {
    auto count = projectRepo_->GetCollectionCount(ctx, project_id);
    if (!count) return wrap("failed to get collection count", count.error());
    return DataReply(RecordMap{{"collections", *count}, {"iscollected", collected}});
  }

  std::shared_ptr<repository::ProjectRepository> projectRepo_;
};

}  // namespace

std::shared_ptr<ProjectService> NewProjectService(
    std::shared_ptr<repository::ProjectRepository> projectRepo) {
  return std::make_shared<projectService>(std::move(projectRepo));
}

}  // namespace lorvane::service
