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
  std::shared_ptr<repository::ProjectRepository> projectRepo_;
};

}  // namespace

std::shared_ptr<ProjectService> NewProjectService(
    std::shared_ptr<repository::ProjectRepository> projectRepo) {
  return std::make_shared<projectService>(std::move(projectRepo));
}

}  // namespace lorvane::service
