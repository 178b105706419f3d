#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "model/catalogue.hpp"
#include "model/course.hpp"
#include "repository/submission.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Courses of the catalogue, shown whatever their review state, with their
// likes, bookmarks, views and comment threads. Item and comment ids from paths
// are passed on as text; paging is by row offset.
class CourseRepository {
 public:
  virtual ~CourseRepository() = default;
  // Stores a submitted course with its teachers, categories and the
  // submitter as contributor, all in one transaction. Its resources are not
  // stored.
  virtual Result<model::Submission> Create(const Context& ctx, std::int64_t user_id,
                                           const model::CourseSubmitRequest& course) const = 0;
  // The stored reference of one uploaded file of a course; "textbook not
  // found" when the course has no such file.
  virtual Result<std::string> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                               std::string_view textbook_id) const = 0;
  // Adds a web link and/or a file reference to a course (plain statements)
  // and records the caller as contributor.
  virtual Result<model::UploadedResource> UploadResource(
      const Context& ctx, std::int64_t user_id, std::string_view course_id,
      const model::CourseUploadRequest& resource) const = 0;
  virtual Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                        std::string_view course_id) const = 0;
  virtual Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                                     std::string_view course_id) const = 0;
  // The detail of a course (GetByID); nothing when there is none.
  virtual Result<std::optional<model::CourseDetail>> GetDetail(const Context& ctx,
                                                               std::string_view course_id) const = 0;
  // The list reads each course's first teacher and category and its number
  // of resources.
  virtual Result<std::vector<model::CourseSummary>> GetCourses(const Context& ctx, std::string_view semester,
                                                               const std::vector<std::string>& categories,
                                                               std::string_view sort,
                                                               model::Page page) const = 0;
  // The links and files of a course; the course itself is not looked up, so
  // an unknown id gives two empty lists.
  virtual Result<model::CourseResources> GetResources(const Context& ctx,
                                                      std::string_view course_id) const = 0;
  // The search reads all teachers and categories of each course.
  virtual Result<std::vector<model::CourseSummary>> Search(const Context& ctx, std::string_view keyword,
                                                           const std::vector<std::string>& categories,
                                                           model::Page page) const = 0;
};

// large_submissions: the turns of large submissions (kLargeSubmissionSlots),
// shared by the submitting repositories.
std::shared_ptr<CourseRepository> NewCourseRepository(
    std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions =
                                          std::make_shared<ConcurrencyLimit>(kLargeSubmissionSlots));

}  // namespace lorvane::repository
