#include "service/project_service.hpp"

#include "kind/kind.hpp"
#include "service/list_reply.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

// An approved project's edits are not reviewed again, so its link must be a
// web address from the start.
Result<void> CheckLink(const model::ProjectUploadRequest& req) {
  if (req.Github.empty() || IsWebAddress(req.Github)) return {};
  return InvalidInput("github must be a web address starting with http:// or https://");
}

class projectService final : public ProjectService {
 public:
  explicit projectService(std::shared_ptr<repository::ProjectRepository> projectRepo)
      : projectRepo_(std::move(projectRepo)) {}

  Result<std::vector<model::ProjectSummary>> GetProjects(const Context& ctx, std::string_view category,
                                                         const std::vector<std::string>& technologies,
                                                         std::string_view sort,
                                                         model::Page page) const override {
    return projectRepo_->GetProjects(ctx, category, technologies, sort, page);
  }

  Result<std::vector<model::ProjectSummary>> SearchProjects(const Context& ctx, std::string_view keyword,
                                                            const std::vector<std::string>& categories,
                                                            model::Page page) const override {
    return projectRepo_->Search(ctx, keyword, categories, page);
  }

  Result<model::ProjectDetail> GetProject(const Context& ctx, std::string_view project_id) const override {
    auto project = projectRepo_->GetDetail(ctx, project_id);
    if (!project) return project.error();
    if (!*project) return NotFound(std::string(kind::kProject.notFound));
    return std::move(**project);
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

  Result<model::Submission> UploadProject(const Context& ctx, std::int64_t user_id,
                                          const model::ProjectUploadRequest& req) const override {
    if (auto link = CheckLink(req); !link) return link.error();
    return projectRepo_->Create(ctx, user_id, req);
  }

  Result<std::optional<model::ProjectDetail>> UpdateProject(
      const Context& ctx, std::int64_t user_id, std::string_view project_id,
      const model::ProjectUploadRequest& req) const override {
    if (auto link = CheckLink(req); !link) return link.error();
    return projectRepo_->Update(ctx, user_id, project_id, req);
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
