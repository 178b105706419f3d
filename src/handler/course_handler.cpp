#include "handler/course_handler.hpp"

#include "handler/common.hpp"
#include "http/binding.hpp"
#include "model/course.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

// "cursor" is a row offset here, read by the same number rule as "limit".
void CourseHandler::GetCourses(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("category");
  auto limit = ParseNumber(req.QueryOr("limit", "10"));
  auto offset = ParseNumber(req.Query("cursor"));
  Answer(res, courseService_->GetCourses(req.Ctx(), req.Query("semester"), categories, req.Query("sort"),
                                         limit, offset));
}

void CourseHandler::SearchCourses(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("category");
  auto limit = ParseNumber(req.QueryOr("limit", "10"));
  auto offset = ParseNumber(req.Query("cursor"));
  Answer(res, courseService_->SearchCourses(req.Ctx(), req.Query("keyword"), categories, limit, offset));
}

void CourseHandler::GetCourse(http::Request& req, http::Response& res) const {
  auto result = courseService_->GetCourse(req.Ctx(), req.Param("courseId"), req.UserID());
  if (!result) return Error(res, 404, "Course not found");
  Success(res, *result);
}

void CourseHandler::GetResources(http::Request& req, http::Response& res) const {
  auto result = courseService_->GetResources(req.Ctx(), req.Param("courseId"));
  if (!result) return Error(res, 500, result.error().message);
  Success(res, *result);
}

void CourseHandler::SubmitCourse(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::CourseSubmitRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto result = courseService_->SubmitCourse(req.Ctx(), req.UserID(), *body);
  if (!result) return Error(res, 500, result.error().message);
  Success(res, *result);
}

void CourseHandler::UploadResource(http::Request& req, http::Response& res) const {
  std::string kind = req.Query("resourceType");
  if (kind.empty()) kind = "teach";
  // The record's fields are texts: a file part under any of their names
  // cannot fill one.
  if (const auto* form = req.ContentType() == "multipart/form-data" ? req.Multipart() : nullptr) {
    for (const auto& file : form->files)
      for (std::string_view field : model::CourseUploadRequest::kFields)
        if (file.field == field) return Error(res, 400, "Invalid request data");
  }
  auto body = http::Bind<model::CourseUploadRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto result = courseService_->UploadResource(req.Ctx(), req.UserID(), req.Param("courseId"), kind, *body);
  if (!result) return Fail(res, result.error());
  Success(res, *result);
}

void CourseHandler::DownloadTextbook(http::Request& req, http::Response& res) const {
  auto result = courseService_->DownloadTextbook(req.Ctx(), req.Param("courseId"), req.Param("textbookId"));
  if (!result) return Error(res, 500, result.error().message);
  Success(res, *result);
}

std::shared_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<service::CourseService> service) {
  return std::make_shared<CourseHandler>(std::move(service));
}

}  // namespace lorvane::handler
