// The route table: every route of the system, in one place, in the order it
// is registered.

#include "app/app.hpp"
#include "middleware/access_log.hpp"
#include "middleware/auth.hpp"
#include "middleware/caching.hpp"
#include "middleware/cors.hpp"
#include "middleware/ids.hpp"
#include "middleware/page_budget.hpp"
#include "middleware/rate_limit.hpp"

namespace lorvane::app {

namespace {

// Binds a handler object's operation as a route handler.
template <class H>
http::Handler On(const std::shared_ptr<H>& handler, void (H::*op)(http::Request&, http::Response&) const) {
  return [handler, op](http::Request& req, http::Response& res) { ((*handler).*op)(req, res); };
}

// The likes, bookmarks, views and comment threads of one kind, on its group:
// one ItemHandler per kind serves them all. Above each route, the names its
// operation has for the three kinds.
void ItemRoutes(http::RouteGroup& group, const App& app, const kind::Kind& kind) {
  const auto& items = app.itemHandlers[static_cast<std::size_t>(kind.id)];
  const std::string item = "/:" + std::string(kind.idParam);
  const std::string comment = item + "/comments/:commentId";
  const auto auth = middleware::AuthMiddleware(app.tokens, app.sessionService);
  const auto ids = middleware::WriteIDs();
  const auto writes = middleware::RateLimited(app.limits.writes, app.limits.proxies);
  using handler::ItemHandler;
  // ToolHandler::LikeTool, CourseHandler::LikeCourse, ProjectHandler::LikeProject
  group.POST(item + "/like", On(items, &ItemHandler::Like), {auth, ids});
  // ToolHandler::UnlikeTool, CourseHandler::UnlikeCourse, ProjectHandler::UnlikeProject
  group.DELETE(item + "/like", On(items, &ItemHandler::Unlike), {auth, ids});
  // ToolHandler::CollectTool, CourseHandler::CollectCourse, ProjectHandler::CollectProject
  group.POST(item + std::string(kind.bookmarkPath), On(items, &ItemHandler::Collect), {auth, ids});
  // ToolHandler::UncollectTool, CourseHandler::UncollectCourse,
  // ProjectHandler::UncollectProject
  group.DELETE(item + std::string(kind.bookmarkPath), On(items, &ItemHandler::Uncollect), {auth, ids});
  // ToolHandler::AddView, CourseHandler::AddView, ProjectHandler::AddView
  group.POST(item + std::string(kind.viewPath), On(items, &ItemHandler::AddView), {ids});
  // ToolHandler::GetComments, CourseHandler::GetComments, ProjectHandler::GetComments
  // (a page's size is the client's pick, so its rows come from the budget)
  group.GET(item + "/comments",
            middleware::WithinBudget(app.pageBudget,
                                     middleware::QueryRows("limit", std::string(kind.commentPageSize)),
                                     On(items, &ItemHandler::GetComments)));
  // ToolHandler::AddComment, CourseHandler::AddComment, ProjectHandler::AddComment
  group.POST(item + "/comments", On(items, &ItemHandler::AddComment), {auth, ids, writes});
  // ToolHandler::DeleteComment, CourseHandler::DeleteComment,
  // ProjectHandler::DeleteComment
  group.DELETE(comment, On(items, &ItemHandler::DeleteComment), {auth, ids});
  // ToolHandler::LikeComment, CourseHandler::LikeComment, ProjectHandler::LikeComment
  group.POST(comment + "/like", On(items, &ItemHandler::LikeComment), {auth, ids});
  // ToolHandler::ReplyComment, CourseHandler::ReplyComment, ProjectHandler::ReplyComment
  group.POST(comment + "/reply", On(items, &ItemHandler::ReplyComment), {auth, ids, writes});
  // ToolHandler::DeleteReply, CourseHandler::DeleteReply, ProjectHandler::DeleteReply
  group.DELETE(comment + "/reply", On(items, &ItemHandler::DeleteReply), {auth, ids});
}

}  // namespace

std::unique_ptr<http::Router> NewRouter(const App& app) {
  using namespace handler;
  using middleware::QueryRows;
  auto router = std::make_unique<http::Router>();
  // Lists whose page size the client picks take their rows from the shared
  // budget first.
  auto paged = [&app](middleware::RowsAsked rows, http::Handler handler) {
    return middleware::WithinBudget(app.pageBudget, std::move(rows), std::move(handler));
  };
  router->Use(middleware::CORS());
  router->OnReply(middleware::CacheHeaders(app.cacheMaxAge));
  router->Static("/uploads", app.uploads->Folder());
  // Every route that writes reads its path ids strictly (middleware/ids.hpp).
  const auto ids = middleware::WriteIDs();
  // Limits per client address; writes (comments, replies, submissions,
  // uploads) share one.
  auto limited = [&app](const std::shared_ptr<RateLimiter>& limiter) {
    return middleware::RateLimited(limiter, app.limits.proxies);
  };
  const auto writes = limited(app.limits.writes);

  auto auth = router->Group("/auth");
  auth.POST("/register", On(app.authHandler, &AuthHandler::Register), {limited(app.limits.registrations)});
  // Failed logins per account are counted by the handler, which reads the
  // account's name.
  auth.POST("/login", On(app.authHandler, &AuthHandler::Login), {limited(app.limits.logins)});
  auth.POST("/forgot-password", On(app.authHandler, &AuthHandler::ForgotPassword),
            {limited(app.limits.passwordResets)});

  // The logout takes a token that no longer stands, too: logging out twice
  // succeeds. It is outside the group's middleware for that.
  router->Handle("POST", "/users/logout", On(app.userHandler, &UserHandler::Logout),
                 {middleware::LogoutMiddleware(app.tokens)});
  auto users = router->Group("/users");
  users.Use(middleware::AuthMiddleware(app.tokens, app.sessionService));
  users.GET("/profile", On(app.userHandler, &UserHandler::GetProfile));
  users.GET("/status", On(app.userHandler, &UserHandler::GetStatus));
  users.GET("/collection", On(app.userHandler, &UserHandler::GetCollection));
  users.POST("/update", On(app.userHandler, &UserHandler::UpdateProfile));
  users.DELETE("/collection/:resourceType/:resourceId/", On(app.userHandler, &UserHandler::DeleteCollection),
               {ids});
  users.GET("/summit", On(app.userHandler, &UserHandler::GetSummit));
  // The last segment is "statu", as the clients send it.
  users.PUT("/status/:resourceType/:resourceId/statu",
            On(app.userHandler, &UserHandler::UpdateResourceStatus), {ids});
  users.POST("/profile/new_email", On(app.userHandler, &UserHandler::UpdateEmail));
  users.POST("/profile/new_passward", On(app.userHandler, &UserHandler::UpdatePassword));

  // The detail reads an optional token so a signed-in caller sees their own
  // like and bookmark flags.
  auto tools = router->Group("/tools");
  tools.GET("/profile", paged(QueryRows("page_size", "10"), On(app.toolHandler, &ToolHandler::GetTools)));
  tools.GET("/search", paged(QueryRows("page_size", "10"), On(app.toolHandler, &ToolHandler::SearchTools)));
  tools.GET("/:resourceId", On(app.toolHandler, &ToolHandler::GetTool),
            {middleware::OptionalAuthMiddleware(app.tokens, app.sessionService)});
  tools.POST("/submit", On(app.toolHandler, &ToolHandler::SubmitTool),
             {middleware::AuthMiddleware(app.tokens, app.sessionService), writes});
  ItemRoutes(tools, app, kind::kTool);

  auto upload = router->Group("/api/upload");
  upload.Use(middleware::AuthMiddleware(app.tokens, app.sessionService));
  upload.POST("/image", On(app.uploadHandler, &UploadHandler::UploadImage), {writes});
  upload.POST("/process", On(app.uploadHandler, &UploadHandler::ProcessImageURL),
              {limited(app.limits.imageDownloads)});

  // The list is the group path itself. The detail reads an optional token,
  // as the tool detail does.
  auto course = router->Group("/course");
  course.GET("", paged(QueryRows("limit", "10"), On(app.courseHandler, &CourseHandler::GetCourses)));
  course.GET("/search",
             paged(QueryRows("limit", "10"), On(app.courseHandler, &CourseHandler::SearchCourses)));
  course.GET("/:courseId", On(app.courseHandler, &CourseHandler::GetCourse),
             {middleware::OptionalAuthMiddleware(app.tokens, app.sessionService)});
  course.POST("/submit", On(app.courseHandler, &CourseHandler::SubmitCourse),
              {middleware::AuthMiddleware(app.tokens, app.sessionService), writes});
  ItemRoutes(course, app, kind::kCourse);
  course.GET("/:courseId/resources", On(app.courseHandler, &CourseHandler::GetResources));
  course.POST("/:courseId/resources", On(app.courseHandler, &CourseHandler::UploadResource),
              {middleware::AuthMiddleware(app.tokens, app.sessionService), ids, writes});
  course.GET("/:courseId/textbooks/:textbookId/download",
             On(app.courseHandler, &CourseHandler::DownloadTextbook),
             {middleware::AuthMiddleware(app.tokens, app.sessionService)});

  // The project detail never looks at the caller, so no token is read.
  auto projects = router->Group("/projects");
  projects.GET("/profile",
               paged(QueryRows("limit", "10"), On(app.projectHandler, &ProjectHandler::GetProjects)));
  projects.GET("/search",
               paged(QueryRows("limit", "10"), On(app.projectHandler, &ProjectHandler::SearchProjects)));
  projects.GET("/:projectId", On(app.projectHandler, &ProjectHandler::GetProject));
  projects.POST("/upload", On(app.projectHandler, &ProjectHandler::UploadProject),
                {middleware::AuthMiddleware(app.tokens, app.sessionService), writes});
  projects.PUT("/:projectId", On(app.projectHandler, &ProjectHandler::UpdateProject),
               {middleware::AuthMiddleware(app.tokens, app.sessionService), ids});
  ItemRoutes(projects, app, kind::kProject);

  auto admin = router->Group("/admin");
  admin.Use(middleware::AuthMiddleware(app.tokens, app.sessionService));
  admin.Use(middleware::AdminMiddleware());
  admin.GET("/pending",
            paged(middleware::PendingQueueRows(), On(app.adminHandler, &AdminHandler::GetPending)));
  admin.POST("/review/:itemId", On(app.adminHandler, &AdminHandler::ReviewItem), {ids});
  admin.GET("/review/:itemId", On(app.adminHandler, &AdminHandler::ReviewItem), {ids});

  // The API's description and the reference page over it: public reads like
  // the catalogue's, cached and tagged the same way.
  router->Handle("GET", "/openapi.json", On(app.docsHandler, &DocsHandler::Document));
  router->Handle("GET", "/docs", On(app.docsHandler, &DocsHandler::Page));
  router->Handle("GET", "/docs/:file", On(app.docsHandler, &DocsHandler::Asset));

  // /healthz, /readyz and /metrics (docs/architecture.md, "Operations").
  OpsRoutes(*router, app, app.metrics && !app.metricsElsewhere);

  // Counters once the table is complete: one series per route.
  if (app.metrics) {
    auto requests = std::make_shared<http::RequestMetrics>(router->Labels());
    router->CountInto(requests);
    app.metrics->CountRequests(std::move(requests));
  }
  if (app.jsonAccessLog) router->SetAccessLog(middleware::JsonAccessLine);
  return router;
}

}  // namespace lorvane::app
