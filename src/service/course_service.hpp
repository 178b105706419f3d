#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/course.hpp"
#include "repository/course_repository.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

using RecordMap = boost::json::object;

// The public course catalogue, course submission and course resources. The
// likes, bookmarks, views and comment threads of courses are ItemService's.
class CourseService {
 public:
  virtual ~CourseService() = default;
  virtual Result<RecordMap> GetCourse(const Context& ctx, std::string_view course_id,
                                      std::int64_t user_id) const = 0;
  virtual Result<RecordMap> GetCourses(const Context& ctx, std::string_view semester,
                                       const std::vector<std::string>& categories, std::string_view sort,
                                       std::int64_t limit, std::int64_t offset) const = 0;
  virtual Result<RecordMap> GetResources(const Context& ctx, std::string_view course_id) const = 0;
  virtual Result<RecordMap> SearchCourses(const Context& ctx, std::string_view keyword,
                                          const std::vector<std::string>& categories, std::int64_t limit,
                                          std::int64_t offset) const = 0;
  virtual Result<RecordMap> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                             std::string_view textbook_id) const = 0;
  virtual Result<RecordMap> SubmitCourse(const Context& ctx, std::int64_t user_id,
                                         const model::CourseSubmitRequest& req) const = 0;
  // kind ("resourceType" of the query) is accepted and not used.
  virtual Result<RecordMap> UploadResource(const Context& ctx, std::int64_t user_id,
                                           std::string_view course_id, std::string_view kind,
                                           const model::CourseUploadRequest& req) const = 0;
};

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<repository::CourseRepository> courseRepo);

}  // namespace lorvane::service
