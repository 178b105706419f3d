#include "service/course_service.hpp"

#include <boost/json/array.hpp>

#include "service/list_reply.hpp"
#include "utils/strings.hpp"

namespace lorvane::service {

namespace {

boost::json::array Texts(const std::vector<std::string>& texts) {
  boost::json::array out;
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}

class courseService final : public CourseService {
 public:
  explicit courseService(std::shared_ptr<repository::CourseRepository> courseRepo)
      : courseRepo_(std::move(courseRepo)) {}

  Result<RecordMap> GetCourses(const Context& ctx, std::string_view semester,
                               const std::vector<std::string>& categories, std::string_view sort,
                               std::int64_t limit, std::int64_t offset) const override {
    auto rows = courseRepo_->GetCourses(ctx, semester, categories, sort, limit, offset);
    if (!rows) return rows.error();
    return ListReply("courses_agg", std::move(*rows));
  }

  Result<RecordMap> SearchCourses(const Context& ctx, std::string_view keyword,
                                  const std::vector<std::string>& categories, std::int64_t limit,
                                  std::int64_t offset) const override {
    auto rows = courseRepo_->Search(ctx, keyword, categories, limit, offset);
    if (!rows) return rows.error();
    return ListReply("courses_agg", std::move(*rows));
  }

  Result<RecordMap> GetCourse(const Context& ctx, std::string_view course_id,
                              std::int64_t user_id) const override {
    auto course = courseRepo_->GetByID(ctx, course_id);
    if (!course) return course.error();
    if (user_id > 0) {
      // A failed check reads as false.
      auto liked = courseRepo_->CheckUserLike(ctx, user_id, course_id);
      auto collected = courseRepo_->CheckUserCollect(ctx, user_id, course_id);
      (*course)["isliked"] = liked && *liked;
      (*course)["iscollected"] = collected && *collected;
    }
    return RecordMap{{"message", "success"}, {"courses", boost::json::array{std::move(*course)}}};
  }

  Result<RecordMap> GetResources(const Context& ctx, std::string_view course_id) const override {
    auto resources = courseRepo_->GetResources(ctx, course_id);
    if (!resources) return resources.error();
    return RecordMap{{"message", "success"}, {"data", std::move(*resources)}};
  }

  Result<RecordMap> SubmitCourse(const Context& ctx, std::int64_t user_id,
                                 const model::CourseSubmitRequest& req) const override {
    RecordMap course{
        {"name", req.Name},
        {"semester", req.Semester},
        {"credit", req.Credit},
        {"teacher", Texts(req.Teacher)},
        {"category", Texts(req.Category)},
        {"cover", req.Cover},
        {"resources", Texts(req.Resources)},
    };
    auto created = courseRepo_->Create(ctx, user_id, course);
    if (!created) return created.error();
    return RecordMap{{"message", "Course submitted successfully"}, {"data", std::move(*created)}};
  }

  Result<RecordMap> UploadResource(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                   std::string_view /*kind*/,
                                   const model::CourseUploadRequest& req) const override {
    // Resources are public at once, without review.
    if (!req.Resource.empty() && !IsWebAddress(req.Resource))
      return InvalidInput("resource must be a web address starting with http:// or https://");
    RecordMap resource{{"file", req.File},
                       {"resource", req.Resource},
                       {"description", req.Description},
                       {"tags", Texts(req.Tags)}};
    auto uploaded = courseRepo_->UploadResource(ctx, user_id, course_id, resource);
    if (!uploaded) return uploaded.error();
    return RecordMap{{"message", "Resource uploaded successfully"}, {"data", std::move(*uploaded)}};
  }

  Result<RecordMap> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                     std::string_view textbook_id) const override {
    auto reference = courseRepo_->DownloadTextbook(ctx, course_id, textbook_id);
    if (!reference) return reference.error();
    return RecordMap{{"message", "success"}, {"content", std::move(*reference)}};
  }

 private:
  std::shared_ptr<repository::CourseRepository> courseRepo_;
};

}  // namespace

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<repository::CourseRepository> courseRepo) {
  return std::make_shared<courseService>(std::move(courseRepo));
}

}  // namespace lorvane::service
