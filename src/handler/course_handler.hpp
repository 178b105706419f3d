/*
 * Declares the HTTP handler for the course routes. Each method takes a request and fills its
 * response. The handler holds the CourseService it was given, and NewCourseHandler returns one
 * behind a shared_ptr so that routes can share it.
 */
#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/course_service.hpp"

namespace lorvane::handler {

class CourseHandler final {
 public:
  // Takes shared ownership of the service, so the service lives at least as long as this handler.
  explicit CourseHandler(std::shared_ptr<service::CourseService> service)
      : courseService_(std::move(service)) {}

  void GetCourses(http::Request& req, http::Response& res) const;
  void SearchCourses(http::Request& req, http::Response& res) const;
  void GetCourse(http::Request& req, http::Response& res) const;
  void GetResources(http::Request& req, http::Response& res) const;
  void SubmitCourse(http::Request& req, http::Response& res) const;
  void UploadResource(http::Request& req, http::Response& res) const;
  void DownloadTextbook(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<service::CourseService> courseService_;
};

std::shared_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<service::CourseService> service);

}  // namespace lorvane::handler
