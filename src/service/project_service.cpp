#include "service/project_service.hpp"

#include "service/list_reply.hpp"

namespace lorvane::service {

namespace {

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

 private:
  std::shared_ptr<repository::ProjectRepository> projectRepo_;
};

}  // namespace

std::shared_ptr<ProjectService> NewProjectService(
    std::shared_ptr<repository::ProjectRepository> projectRepo) {
  return std::make_shared<projectService>(std::move(projectRepo));
}

}  // namespace lorvane::service
