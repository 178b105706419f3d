#pragma once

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

// The public course catalogue, course submission and course resources, and
// the likes, bookmarks, views and comment threads of courses.
class CourseService {
 public:
  virtual ~CourseService() = default;
  // The detail with the caller's like and bookmark (none for user id 0);
  // "Course not found" (NotFound) when there is none.
  virtual Result<model::CourseDetail> GetCourse(const Context& ctx, std::string_view course_id,
                                                std::int64_t user_id) const = 0;
  virtual Result<std::vector<model::CourseSummary>> GetCourses(const Context& ctx, std::string_view semester,
                                                               const std::vector<std::string>& categories,
                                                               std::string_view sort,
                                                               model::Page page) const = 0;
  virtual Result<model::CourseResources> GetResources(const Context& ctx,
                                                      std::string_view course_id) const = 0;
  virtual Result<std::vector<model::CourseSummary>> SearchCourses(const Context& ctx,
                                                                  std::string_view keyword,
                                                                  const std::vector<std::string>& categories,
                                                                  model::Page page) const = 0;
  // The stored reference of one uploaded file of the course.
  virtual Result<std::string> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                               std::string_view textbook_id) const = 0;
  virtual Result<model::Submission> SubmitCourse(const Context& ctx, std::int64_t user_id,
                                                 const model::CourseSubmitRequest& req) const = 0;
  // A link must be a web address: resources are public at once, without
  // review.
  virtual Result<model::UploadedResource> UploadResource(const Context& ctx, std::int64_t user_id,
                                                         std::string_view course_id,
                                                         const model::CourseUploadRequest& req) const = 0;
};

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<repository::CourseRepository> courseRepo);

}  // namespace lorvane::service
