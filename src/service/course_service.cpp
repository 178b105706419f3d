/*
 * Passes course catalogue reads, searches, submissions, resource uploads and textbook downloads to
 * one shared CourseRepository. Most methods return the repository's result unchanged; only
 * GetCourse and UploadResource add logic. GetCourse goes through the shared DetailWithMarks read,
 * and UploadResource checks the link before anything is written. NewCourseService hands out the
 * concrete class only as a CourseService.
 */
#include "service/course_service.hpp"

#include "service/detail.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

class courseService final : public CourseService {
 public:
  explicit courseService(std::shared_ptr<repository::CourseRepository> courseRepo)
      : courseRepo_(std::move(courseRepo)) {}

  Result<std::vector<model::CourseSummary>> GetCourses(const Context& ctx, std::string_view semester,
                                                       const std::vector<std::string>& categories,
                                                       std::string_view sort,
                                                       model::Page page) const override {
    return courseRepo_->GetCourses(ctx, semester, categories, sort, page);
  }

  Result<model::CourseDetail> GetCourse(const Context& ctx, std::string_view course_id,
                                        std::int64_t user_id) const override {
    // DetailWithMarks turns a missing row into kCourse's NotFound message. It fills the liked and
    // collected flags only when user_id is above 0, so an anonymous call with id 0 gets both
    // false, and a failed check also reads as false.
    return DetailWithMarks<model::CourseDetail>(ctx, *courseRepo_, kind::kCourse, course_id, user_id);
  }

  Result<model::CourseResources> GetResources(const Context& ctx, std::string_view course_id) const override {
    return courseRepo_->GetResources(ctx, course_id);
  }

  Result<std::vector<model::CourseSummary>> SearchCourses(const Context& ctx, std::string_view keyword,
                                                          const std::vector<std::string>& categories,
                                                          model::Page page) const override {
    return courseRepo_->Search(ctx, keyword, categories, page);
  }

  Result<model::Submission> SubmitCourse(const Context& ctx, std::int64_t user_id,
                                         const model::CourseSubmitRequest& req) const override {
    return courseRepo_->Create(ctx, user_id, req);
  }

  Result<model::UploadedResource> UploadResource(const Context& ctx, std::int64_t user_id,
                                                 std::string_view course_id,
                                                 const model::CourseUploadRequest& req) const override {
    // An empty Resource skips the check and goes on to the repository. A non-empty one that
    // IsWebAddress rejects is refused before any write, so nothing is stored for it.
    if (!req.Resource.empty() && !IsWebAddress(req.Resource))
      return InvalidInput("resource must be a web address starting with http:// or https://");
    return courseRepo_->UploadResource(ctx, user_id, course_id, req);
  }

  Result<std::string> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                       std::string_view textbook_id) const override {
    return courseRepo_->DownloadTextbook(ctx, course_id, textbook_id);
  }

 private:
  // Every method dereferences this without a check, so the pointer given to NewCourseService must
  // not be null.
  std::shared_ptr<repository::CourseRepository> courseRepo_;
};

}  // namespace

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<repository::CourseRepository> courseRepo) {
  // The caller keeps only the CourseService interface; the concrete class stays inside this file.
  return std::make_shared<courseService>(std::move(courseRepo));
}

}  // namespace lorvane::service
