/*
 * Serves course listing, search, detail, resources, submission, upload and textbook download. Each
 * handler reads path and query values or binds a body, calls the course service, and hands the
 * result to render::Reply, which sends either the failure or a JSON envelope built by the given
 * lambda. Listing and search share the paging rule of CoursePageOf and the "courses_agg" page
 * layout of CoursePage, and differ only in how a row is written.
 */
#include "handler/course_handler.hpp"

#include "handler/common.hpp"
#include "handler/render_catalogue.hpp"
#include "http/binding.hpp"
#include "model/course.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

namespace {

// "cursor" is a row offset here, read by the same number rule as "limit".
model::Page CoursePageOf(http::Request& req) {
  // limit falls back to the text "10" when the query has none.
  return model::Page{.offset = ParseNumber(req.Query("cursor")),
                     .limit = ParseNumber(req.QueryOr("limit", "10"))};
}

// {"courses_agg": courses or null, "message": "success"}, each course
// written by row.
void CoursePage(http::Response& res, const Result<std::vector<model::CourseSummary>>& courses,
                void (*row)(json::Out&, const model::CourseSummary&)) {
  render::Reply(res, courses, [&](json::Out& out, const std::vector<model::CourseSummary>& rows) {
    render::Page(out, "courses_agg", rows, row);
  });
}

}  // namespace

void CourseHandler::GetCourses(http::Request& req, http::Response& res) const {
  // A repeated "category" query value gives all of them, not only the first.
  auto categories = req.QueryList("category");
  CoursePage(res,
             courseService_->GetCourses(req.Ctx(), req.Query("semester"), categories, req.Query("sort"),
                                        CoursePageOf(req)),
             render::CourseListRow);
}

void CourseHandler::SearchCourses(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("category");
  CoursePage(res,
             courseService_->SearchCourses(req.Ctx(), req.Query("keyword"), categories, CoursePageOf(req)),
             render::CourseSearchRow);
}

// The detail is the one course of a list.
void CourseHandler::GetCourse(http::Request& req, http::Response& res) const {
  // The caller's user id goes along with the course id.
  render::Reply(res, courseService_->GetCourse(req.Ctx(), req.Param("courseId"), req.UserID()),
                [](json::Out& out, const model::CourseDetail& course) {
                  render::Envelope(out, "courses", "success", [&](json::Out& o) {
                    // The array holds exactly one course.
                    o.BeginArray();
                    render::CourseDetail(o, course);
                    o.EndArray();
                  });
                });
}

void CourseHandler::GetResources(http::Request& req, http::Response& res) const {
  render::Reply(res, courseService_->GetResources(req.Ctx(), req.Param("courseId")),
                [](json::Out& out, const model::CourseResources& resources) {
                  render::Envelope(out, "data", "success",
                                   [&](json::Out& o) { render::CourseResources(o, resources); });
                });
}

void CourseHandler::SubmitCourse(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::CourseSubmitRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  render::Submitted(res, kind::kCourse, courseService_->SubmitCourse(req.Ctx(), req.UserID(), *body),
                    body->Name);
}

// The query's "resourceType" is accepted and not used.
void CourseHandler::UploadResource(http::Request& req, http::Response& res) const {
  // The record's fields are texts: a file part under any of their names
  // cannot fill one.
  if (const auto* form = req.ContentType() == "multipart/form-data" ? req.Multipart() : nullptr) {
    // Any file part named like one of the record's fields refuses the whole request before binding
    // is tried; requests that are not multipart skip this check.
    for (const auto& file : form->files)
      for (std::string_view field : model::CourseUploadRequest::kFields)
        if (file.field == field) return Fail(res, InvalidRequest());
  }
  auto body = http::Bind<model::CourseUploadRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  // The course id from the path and the caller's id go with the bound body.
  render::Reply(res, courseService_->UploadResource(req.Ctx(), req.UserID(), req.Param("courseId"), *body),
                [](json::Out& out, const model::UploadedResource& uploaded) {
                  render::Envelope(out, "data", "Resource uploaded successfully",
                                   [&](json::Out& o) { render::UploadedResource(o, uploaded); });
                });
}

// Any failure, "textbook not found" included, answers 500.
void CourseHandler::DownloadTextbook(http::Request& req, http::Response& res) const {
  render::Reply(res,
                courseService_->DownloadTextbook(req.Ctx(), req.Param("courseId"), req.Param("textbookId")),
                [](json::Out& out, const std::string& reference) {
                  // The reference text is written as the "content" value.
                  render::Envelope(out, "content", "success", [&](json::Out& o) { o.String(reference); });
                });
}

std::shared_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<service::CourseService> service) {
  return std::make_shared<CourseHandler>(std::move(service));
}

}  // namespace lorvane::handler
