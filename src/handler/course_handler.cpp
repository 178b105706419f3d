#include "handler/course_handler.hpp"

#include "response/response.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

// "cursor" is a row offset here, read by the same number rule as "limit".
void CourseHandler::GetCourses(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("category");
  auto limit = http::ParseNumber(req.QueryOr("limit", "10"));
  auto offset = http::ParseNumber(req.Query("cursor"));
  auto result = courseService_->GetCourses(req.Ctx(), req.Query("semester"), categories, req.Query("sort"),
                                           limit, offset);
  if (!result) return Error(res, 500, result.error().message);
  Success(res, *result);
}

void CourseHandler::SearchCourses(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("category");
  auto limit = http::ParseNumber(req.QueryOr("limit", "10"));
  auto offset = http::ParseNumber(req.Query("cursor"));
  auto result = courseService_->SearchCourses(req.Ctx(), req.Query("keyword"), categories, limit, offset);
  if (!result) return Error(res, 500, result.error().message);
  Success(res, *result);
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

std::shared_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<service::CourseService> service) {
  return std::make_shared<CourseHandler>(std::move(service));
}

}  // namespace lorvane::handler
