#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "repository/project_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

using RecordMap = boost::json::object;

// The public project catalogue (the detail never looks at the caller),
// project upload and update. The likes, bookmarks, views and comment threads
// of projects are ItemService's.
class ProjectService {
 public:
  virtual ~ProjectService() = default;
  virtual Result<RecordMap> GetProject(const Context& ctx, std::string_view project_id) const = 0;
  virtual Result<RecordMap> GetProjects(const Context& ctx, std::string_view category,
                                        const std::vector<std::string>& technologies, std::string_view sort,
                                        std::int64_t limit, std::string_view cursor) const = 0;
  virtual Result<RecordMap> SearchProjects(const Context& ctx, std::string_view keyword,
                                           const std::vector<std::string>& categories,
                                           std::string_view cursor, std::int64_t limit) const = 0;
  virtual Result<RecordMap> UpdateProject(const Context& ctx, std::int64_t user_id,
                                          std::string_view project_id,
                                          const model::ProjectUploadRequest& req) const = 0;
  virtual Result<RecordMap> UploadProject(const Context& ctx, std::int64_t user_id,
                                          const model::ProjectUploadRequest& req) const = 0;
};

std::shared_ptr<ProjectService> NewProjectService(std::shared_ptr<repository::ProjectRepository> projectRepo);

}  // namespace lorvane::service
