#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "repository/project_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The public project catalogue (the detail never looks at the caller),
// project upload and update, and the likes, bookmarks, views and comment
// threads of projects.
class ProjectService {
 public:
  virtual ~ProjectService() = default;
  // "Project not found" (NotFound) when there is no approved project.
  virtual Result<model::ProjectDetail> GetProject(const Context& ctx, std::string_view project_id) const = 0;
  virtual Result<std::vector<model::ProjectSummary>> GetProjects(const Context& ctx,
                                                                 std::string_view category,
                                                                 const std::vector<std::string>& technologies,
                                                                 std::string_view sort,
                                                                 model::Page page) const = 0;
  virtual Result<std::vector<model::ProjectSummary>> SearchProjects(
      const Context& ctx, std::string_view keyword, const std::vector<std::string>& categories,
      model::Page page) const = 0;
  // The detail after the update; nothing when the project is not approved.
  virtual Result<std::optional<model::ProjectDetail>> UpdateProject(
      const Context& ctx, std::int64_t user_id, std::string_view project_id,
      const model::ProjectUploadRequest& req) const = 0;
  virtual Result<model::Submission> UploadProject(const Context& ctx, std::int64_t user_id,
                                                  const model::ProjectUploadRequest& req) const = 0;
};

std::shared_ptr<ProjectService> NewProjectService(std::shared_ptr<repository::ProjectRepository> projectRepo);

}  // namespace lorvane::service
