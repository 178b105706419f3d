/*
 * Serves the project catalogue through one shared ProjectRepository: listing, search, detail,
 * upload and owner edits. Upload and update run the same link check before they reach the
 * repository, so a refused link never gets stored. GetProject maps a missing row to the project
 * kind's NotFound message and, unlike the course detail, adds no like or bookmark flags.
 */
#include "service/project_service.hpp"

#include "kind/kind.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

// An approved project's edits are not reviewed again, so its link must be a
// web address from the start.
Result<void> CheckLink(const model::ProjectUploadRequest& req) {
  // A project without a link passes. Only a non-empty Github value must satisfy IsWebAddress.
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
    // The repository's empty result becomes kProject's not-found text, so callers see the same
    // message as other project look-ups.
    if (!*project) return NotFound(std::string(kind::kProject.notFound));
    return std::move(**project);
  }

  Result<model::Submission> UploadProject(const Context& ctx, std::int64_t user_id,
                                          const model::ProjectUploadRequest& req) const override {
    // The check comes first, so a bad link returns InvalidInput and no submission is created.
    if (auto link = CheckLink(req); !link) return link.error();
    return projectRepo_->Create(ctx, user_id, req);
  }

  Result<std::optional<model::ProjectDetail>> UpdateProject(
      const Context& ctx, std::int64_t user_id, std::string_view project_id,
      const model::ProjectUploadRequest& req) const override {
    // Updates are checked as well, because an approved project's edits are not reviewed again.
    if (auto link = CheckLink(req); !link) return link.error();
    // The repository's optional is returned as it is. An empty result is not turned into an error
    // here, so the caller decides what it means.
    return projectRepo_->Update(ctx, user_id, project_id, req);
  }

 private:
  // Every method dereferences this without a check, so the pointer given to NewProjectService must
  // not be null.
  std::shared_ptr<repository::ProjectRepository> projectRepo_;
};

}  // namespace

std::shared_ptr<ProjectService> NewProjectService(
    std::shared_ptr<repository::ProjectRepository> projectRepo) {
  return std::make_shared<projectService>(std::move(projectRepo));
}

}  // namespace lorvane::service
