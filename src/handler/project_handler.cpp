/*
 * Answers the project list, search, detail, upload and update routes. Each reads query, path or
 * body data, calls ProjectService, and writes the Result through the shared render helpers, so
 * that service errors become Fail. List and search share ProjectPageOf for paging and ProjectPage
 * for the {"data": rows or null} reply. Upload and update bind a ProjectUploadRequest and answer
 * InvalidRequest when it does not bind.
 */
#include "handler/project_handler.hpp"

#include "handler/common.hpp"
#include "handler/render_catalogue.hpp"
#include "http/binding.hpp"
#include "model/project.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

namespace {

// The row offset is the cursor's leading digits.
model::Page ProjectPageOf(http::Request& req) {
  // limit defaults to "10" when the query has none. For example, ?cursor=20x&limit=5 gives offset
  // 20 and limit 5, and ?cursor=20x alone gives limit 10.
  return model::Page{.offset = LeadingInteger(req.Query("cursor")),
                     .limit = ParseNumber(req.QueryOr("limit", "10"))};
}

// {"data": projects or null, "message": "success"}.
void ProjectPage(http::Response& res, const Result<std::vector<model::ProjectSummary>>& projects) {
  render::Reply(res, projects, [](json::Out& out, const std::vector<model::ProjectSummary>& rows) {
    render::Page(out, "data", rows, render::ProjectRow);
  });
}

}  // namespace

void ProjectHandler::GetProjects(http::Request& req, http::Response& res) const {
  // The list reads its category from the "catagory" query key and its technologies from
  // QueryList("techStack"). Search, below, uses "category" instead.
  auto technologies = req.QueryList("techStack");
  ProjectPage(res, projectService_->GetProjects(req.Ctx(), req.Query("catagory"), technologies,
                                                req.Query("sort"), ProjectPageOf(req)));
}

void ProjectHandler::SearchProjects(http::Request& req, http::Response& res) const {
  // Search takes its categories from the "category" key and pages the same way as the list.
  auto categories = req.QueryList("category");
  ProjectPage(
      res, projectService_->SearchProjects(req.Ctx(), req.Query("keyword"), categories, ProjectPageOf(req)));
}

// The caller is never read: a project's like and bookmark flags stay false.
void ProjectHandler::GetProject(http::Request& req, http::Response& res) const {
  render::Reply(res, projectService_->GetProject(req.Ctx(), req.Param("projectId")),
                [](json::Out& out, const model::ProjectDetail& project) {
                  // A found project is wrapped as {"data": detail, "message": "success"}; a failed
                  // lookup never reaches this lambda.
                  render::Envelope(out, "data", "success",
                                   [&](json::Out& o) { render::ProjectDetail(o, project); });
                });
}

void ProjectHandler::UploadProject(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ProjectUploadRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  // Submitted receives the project kind and the bound Github text together with the service
  // result; body stays valid for that call.
  render::Submitted(res, kind::kProject, projectService_->UploadProject(req.Ctx(), req.UserID(), *body),
                    body->Github);
}

// The detail of a project that is not approved shows as null.
void ProjectHandler::UpdateProject(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ProjectUploadRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  // The fixed message is written only on success; a service error goes to Fail before any envelope
  // is written.
  render::Reply(res, projectService_->UpdateProject(req.Ctx(), req.UserID(), req.Param("projectId"), *body),
                [](json::Out& out, const std::optional<model::ProjectDetail>& project) {
                  render::Envelope(out, "data", "Project updated successfully", [&](json::Out& o) {
                    if (project) {
                      render::ProjectDetail(o, *project);
                    } else {
                      o.Null();
                    }
                  });
                });
}

std::shared_ptr<ProjectHandler> NewProjectHandler(std::shared_ptr<service::ProjectService> service) {
  return std::make_shared<ProjectHandler>(std::move(service));
}

}  // namespace lorvane::handler
