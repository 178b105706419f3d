#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

#include "repository/course_repository.hpp"
#include "repository/project_repository.hpp"
#include "repository/tool_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

using RecordMap = boost::json::object;

// The administrators' review queue and verdicts.
class AdminService {
 public:
  virtual ~AdminService() = default;
  // {"total", "cursor", "data", "results"}: one kind's page, or the pages of
  // all three kinds one after the other when the kind word names none.
  virtual Result<RecordMap> GetPending(const Context& ctx, std::string_view kind, std::int64_t offset,
                                       std::int64_t limit, std::string_view sort) const = 0;
  virtual Result<void> ReviewItem(const Context& ctx, std::string_view item_id, std::string_view status,
                                  std::string_view kind, std::string_view reason) const = 0;
};

// The kind a kind word of the queue and the review names.
enum class ItemKind { kNone, kTool, kCourse, kProject, kComment };
ItemKind KindOf(std::string_view word);

std::shared_ptr<AdminService> NewAdminService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                              std::shared_ptr<repository::CourseRepository> courseRepo,
                                              std::shared_ptr<repository::ProjectRepository> projectRepo);

}  // namespace lorvane::service
