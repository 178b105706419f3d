#include "handler/project_handler.hpp"

#include "handler/common.hpp"
#include "http/binding.hpp"
#include "model/project.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

// The cursor goes on as text: the repository reads its leading digits as the
// row offset.
void ProjectHandler::GetProjects(http::Request& req, http::Response& res) const {
  auto technologies = req.QueryList("techStack");
  auto limit = ParseNumber(req.QueryOr("limit", "10"));
  Answer(res, projectService_->GetProjects(req.Ctx(), req.Query("catagory"), technologies, req.Query("sort"),
                                           limit, req.Query("cursor")));
}

void ProjectHandler::SearchProjects(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("category");
  auto limit = ParseNumber(req.QueryOr("limit", "10"));
  Answer(res, projectService_->SearchProjects(req.Ctx(), req.Query("keyword"), categories,
                                              req.Query("cursor"), limit));
}

// The caller is never read: a project's like and bookmark flags stay false.
void ProjectHandler::GetProject(http::Request& req, http::Response& res) const {
  auto result = projectService_->GetProject(req.Ctx(), req.Param("projectId"));
  if (!result) return Error(res, 404, "Project not found");
  Success(res, *result);
}

void ProjectHandler::UploadProject(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ProjectUploadRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto result = projectService_->UploadProject(req.Ctx(), req.UserID(), *body);
  if (!result) return Fail(res, result.error());
  Success(res, *result);
}

void ProjectHandler::UpdateProject(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ProjectUploadRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto result = projectService_->UpdateProject(req.Ctx(), req.UserID(), req.Param("projectId"), *body);
  if (!result) return Fail(res, result.error());
  Success(res, *result);
}

std::shared_ptr<ProjectHandler> NewProjectHandler(std::shared_ptr<service::ProjectService> service) {
  return std::make_shared<ProjectHandler>(std::move(service));
}

}  // namespace lorvane::handler
