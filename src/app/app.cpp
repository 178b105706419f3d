#include "app/app.hpp"

namespace lorvane::app {

App NewApp(std::shared_ptr<db::Database> db, const std::string& secret,
           std::shared_ptr<image::DownloadGate> imageDownloads, PageBudgetOptions pages) {
  App a;
  a.db = std::move(db);
  a.imageDownloads = std::move(imageDownloads);
  a.pageBudget = std::make_shared<RowBudget>(pages.rows, pages.small_rows);

  a.userRepository = repository::NewUserRepository(a.db);
  a.largeSubmissions = std::make_shared<ConcurrencyLimit>(repository::kLargeSubmissionSlots);
  a.toolRepository = repository::NewToolRepository(a.db, a.largeSubmissions);
  a.courseRepository = repository::NewCourseRepository(a.db, a.largeSubmissions);
  a.projectRepository = repository::NewProjectRepository(a.db, a.largeSubmissions);
  a.moderationRepository = repository::NewModerationRepository(a.db);

  a.authService = service::NewAuthService(a.userRepository, secret);
  a.userService = service::NewUserService(a.userRepository, a.moderationRepository);
  a.toolService = service::NewToolService(a.toolRepository, a.imageDownloads);
  a.courseService = service::NewCourseService(a.courseRepository);
  a.projectService = service::NewProjectService(a.projectRepository);
  a.adminService = service::NewAdminService(a.moderationRepository);

  a.authHandler = handler::NewAuthHandler(a.authService);
  a.userHandler = handler::NewUserHandler(a.userService);
  a.toolHandler = handler::NewToolHandler(a.toolService);
  a.courseHandler = handler::NewCourseHandler(a.courseService);
  a.projectHandler = handler::NewProjectHandler(a.projectService);
  a.adminHandler = handler::NewAdminHandler(a.adminService);
  a.uploadHandler = handler::NewUploadHandler(a.imageDownloads);
  for (const kind::Kind* k : kind::kAll) {
    const auto i = static_cast<std::size_t>(k->id);
    a.itemServices[i] = service::NewItemService(a.db, *k);
    a.itemHandlers[i] = handler::NewItemHandler(*k, a.itemServices[i]);
  }
  return a;
}

bool RunsInline(const http::Request& req) { return req.Method() == "OPTIONS"; }

}  // namespace lorvane::app
