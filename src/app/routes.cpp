// The route table: every route of the system, in one place, in the order it
// is registered.

#include "app/app.hpp"
#include "middleware/auth.hpp"
#include "middleware/cors.hpp"
#include "middleware/ids.hpp"
#include "middleware/page_budget.hpp"

namespace lorvane::app {

namespace {

// Binds a handler object's operation as a route handler.
template <class H>
http::Handler On(const std::shared_ptr<H>& handler, void (H::*op)(http::Request&, http::Response&) const) {
  return [handler, op](http::Request& req, http::Response& res) { ((*handler).*op)(req, res); };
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
  router->Static("/uploads", "./uploads");
  // Every route that writes reads its path ids strictly (middleware/ids.hpp).
  const auto ids = middleware::WriteIDs();

  auto auth = router->Group("/auth");
  auth.POST("/register", On(app.authHandler, &AuthHandler::Register));
  auth.POST("/login", On(app.authHandler, &AuthHandler::Login));
  auth.POST("/forgot-password", On(app.authHandler, &AuthHandler::ForgotPassword));

  auto users = router->Group("/users");
  users.Use(middleware::AuthMiddleware(app.tokens));
  users.POST("/logout", On(app.userHandler, &UserHandler::Logout));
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
            {middleware::OptionalAuthMiddleware(app.tokens)});
  tools.POST("/submit", On(app.toolHandler, &ToolHandler::SubmitTool),
             {middleware::AuthMiddleware(app.tokens)});
  tools.POST("/:resourceId/views", On(app.toolHandler, &ToolHandler::AddView), {ids});
  tools.POST("/:resourceId/collections", On(app.toolHandler, &ToolHandler::CollectTool),
             {middleware::AuthMiddleware(app.tokens), ids});
  tools.DELETE("/:resourceId/collections", On(app.toolHandler, &ToolHandler::UncollectTool),
               {middleware::AuthMiddleware(app.tokens), ids});
  tools.GET("/:resourceId/comments",
            paged(QueryRows("limit", "20"), On(app.toolHandler, &ToolHandler::GetComments)));
  tools.POST("/:resourceId/comments", On(app.toolHandler, &ToolHandler::AddComment),
             {middleware::AuthMiddleware(app.tokens), ids});
  tools.DELETE("/:resourceId/comments/:commentId", On(app.toolHandler, &ToolHandler::DeleteComment),
               {middleware::AuthMiddleware(app.tokens), ids});
  tools.POST("/:resourceId/comments/:commentId/like", On(app.toolHandler, &ToolHandler::LikeComment),
             {middleware::AuthMiddleware(app.tokens), ids});
  tools.POST("/:resourceId/comments/:commentId/reply", On(app.toolHandler, &ToolHandler::ReplyComment),
             {middleware::AuthMiddleware(app.tokens), ids});
  tools.DELETE("/:resourceId/comments/:commentId/reply", On(app.toolHandler, &ToolHandler::DeleteReply),
               {middleware::AuthMiddleware(app.tokens), ids});
  tools.POST("/:resourceId/like", On(app.toolHandler, &ToolHandler::LikeTool),
             {middleware::AuthMiddleware(app.tokens), ids});
  tools.DELETE("/:resourceId/like", On(app.toolHandler, &ToolHandler::UnlikeTool),
               {middleware::AuthMiddleware(app.tokens), ids});

  auto upload = router->Group("/api/upload");
  upload.Use(middleware::AuthMiddleware(app.tokens));
  upload.POST("/image", On(app.uploadHandler, &UploadHandler::UploadImage));
  upload.POST("/process", On(app.uploadHandler, &UploadHandler::ProcessImageURL));

  // The list is the group path itself. The detail reads an optional token,
  // as the tool detail does.
  auto course = router->Group("/course");
  course.GET("", paged(QueryRows("limit", "10"), On(app.courseHandler, &CourseHandler::GetCourses)));
  course.GET("/search",
             paged(QueryRows("limit", "10"), On(app.courseHandler, &CourseHandler::SearchCourses)));
  course.GET("/:courseId", On(app.courseHandler, &CourseHandler::GetCourse),
             {middleware::OptionalAuthMiddleware(app.tokens)});
  course.POST("/submit", On(app.courseHandler, &CourseHandler::SubmitCourse),
              {middleware::AuthMiddleware(app.tokens)});
  course.POST("/:courseId/view", On(app.courseHandler, &CourseHandler::AddView), {ids});
  course.POST("/:courseId/collections", On(app.courseHandler, &CourseHandler::CollectCourse),
              {middleware::AuthMiddleware(app.tokens), ids});
  course.DELETE("/:courseId/collections", On(app.courseHandler, &CourseHandler::UncollectCourse),
                {middleware::AuthMiddleware(app.tokens), ids});
  course.POST("/:courseId/like", On(app.courseHandler, &CourseHandler::LikeCourse),
              {middleware::AuthMiddleware(app.tokens), ids});
  course.DELETE("/:courseId/like", On(app.courseHandler, &CourseHandler::UnlikeCourse),
                {middleware::AuthMiddleware(app.tokens), ids});
  course.GET("/:courseId/comments",
             paged(QueryRows("limit", "20"), On(app.courseHandler, &CourseHandler::GetComments)));
  course.POST("/:courseId/comments", On(app.courseHandler, &CourseHandler::AddComment),
              {middleware::AuthMiddleware(app.tokens), ids});
  course.DELETE("/:courseId/comments/:commentId", On(app.courseHandler, &CourseHandler::DeleteComment),
                {middleware::AuthMiddleware(app.tokens), ids});
  course.POST("/:courseId/comments/:commentId/like", On(app.courseHandler, &CourseHandler::LikeComment),
              {middleware::AuthMiddleware(app.tokens), ids});
  course.POST("/:courseId/comments/:commentId/reply", On(app.courseHandler, &CourseHandler::ReplyComment),
              {middleware::AuthMiddleware(app.tokens), ids});
  course.DELETE("/:courseId/comments/:commentId/reply", On(app.courseHandler, &CourseHandler::DeleteReply),
                {middleware::AuthMiddleware(app.tokens), ids});
  course.GET("/:courseId/resources", On(app.courseHandler, &CourseHandler::GetResources));
  course.POST("/:courseId/resources", On(app.courseHandler, &CourseHandler::UploadResource),
              {middleware::AuthMiddleware(app.tokens), ids});
  course.GET("/:courseId/textbooks/:textbookId/download",
             On(app.courseHandler, &CourseHandler::DownloadTextbook),
             {middleware::AuthMiddleware(app.tokens)});

  // The project detail never looks at the caller, so no token is read.
  auto projects = router->Group("/projects");
  projects.GET("/profile",
               paged(QueryRows("limit", "10"), On(app.projectHandler, &ProjectHandler::GetProjects)));
  projects.GET("/search",
               paged(QueryRows("limit", "10"), On(app.projectHandler, &ProjectHandler::SearchProjects)));
  projects.GET("/:projectId", On(app.projectHandler, &ProjectHandler::GetProject));
  projects.POST("/upload", On(app.projectHandler, &ProjectHandler::UploadProject),
                {middleware::AuthMiddleware(app.tokens)});
  projects.PUT("/:projectId", On(app.projectHandler, &ProjectHandler::UpdateProject),
               {middleware::AuthMiddleware(app.tokens), ids});
  projects.POST("/:projectId/like", On(app.projectHandler, &ProjectHandler::LikeProject),
                {middleware::AuthMiddleware(app.tokens), ids});
  projects.DELETE("/:projectId/like", On(app.projectHandler, &ProjectHandler::UnlikeProject),
                  {middleware::AuthMiddleware(app.tokens), ids});
  projects.GET("/:projectId/comments",
               paged(QueryRows("limit", "10"), On(app.projectHandler, &ProjectHandler::GetComments)));
  projects.POST("/:projectId/comments", On(app.projectHandler, &ProjectHandler::AddComment),
                {middleware::AuthMiddleware(app.tokens), ids});
  projects.DELETE("/:projectId/comments/:commentId", On(app.projectHandler, &ProjectHandler::DeleteComment),
                  {middleware::AuthMiddleware(app.tokens), ids});
  projects.POST("/:projectId/comments/:commentId/like", On(app.projectHandler, &ProjectHandler::LikeComment),
                {middleware::AuthMiddleware(app.tokens), ids});
  projects.POST("/:projectId/comments/:commentId/reply",
                On(app.projectHandler, &ProjectHandler::ReplyComment),
                {middleware::AuthMiddleware(app.tokens), ids});
  projects.DELETE("/:projectId/comments/:commentId/reply",
                  On(app.projectHandler, &ProjectHandler::DeleteReply),
                  {middleware::AuthMiddleware(app.tokens), ids});
  projects.POST("/:projectId/view", On(app.projectHandler, &ProjectHandler::AddView), {ids});
  projects.POST("/:projectId/collected", On(app.projectHandler, &ProjectHandler::CollectProject),
                {middleware::AuthMiddleware(app.tokens), ids});
  projects.DELETE("/:projectId/collected", On(app.projectHandler, &ProjectHandler::UncollectProject),
                  {middleware::AuthMiddleware(app.tokens), ids});

  auto admin = router->Group("/admin");
  admin.Use(middleware::AuthMiddleware(app.tokens));
  admin.Use(middleware::AdminMiddleware());
  admin.GET("/pending",
            paged(middleware::PendingQueueRows(), On(app.adminHandler, &AdminHandler::GetPending)));
  admin.POST("/review/:itemId", On(app.adminHandler, &AdminHandler::ReviewItem), {ids});
  admin.GET("/review/:itemId", On(app.adminHandler, &AdminHandler::ReviewItem), {ids});

  return router;
}

}  // namespace lorvane::app
