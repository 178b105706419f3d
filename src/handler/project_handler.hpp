/*
 * Declares the handler for the project routes. Each method fills a response from a request using
 * the ProjectService it holds, and NewProjectHandler returns one behind a shared_ptr for routing.
 */
#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/project_service.hpp"

namespace lorvane::handler {

class ProjectHandler final {
 public:
  explicit ProjectHandler(std::shared_ptr<service::ProjectService> service)
      : projectService_(std::move(service)) {}

  void GetProjects(http::Request& req, http::Response& res) const;
  void SearchProjects(http::Request& req, http::Response& res) const;
  void GetProject(http::Request& req, http::Response& res) const;
  void UploadProject(http::Request& req, http::Response& res) const;
  void UpdateProject(http::Request& req, http::Response& res) const;

 private:
  // Set only by the constructor; the const methods cannot reassign it.
  std::shared_ptr<service::ProjectService> projectService_;
};

std::shared_ptr<ProjectHandler> NewProjectHandler(std::shared_ptr<service::ProjectService> service);

}  // namespace lorvane::handler
