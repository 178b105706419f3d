// The route table: every route of the system, in one place, in the order it
// is registered.

#include "app/app.hpp"
#include "middleware/auth.hpp"
#include "middleware/cors.hpp"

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
  auto router = std::make_unique<http::Router>();
  const auto authRequired = middleware::AuthMiddleware();
  router->Use(middleware::CORS());
  router->Static("/uploads", "./uploads");

  auto auth = router->Group("/auth");
  auth.POST("/register", On(app.authHandler, &AuthHandler::Register));
  auth.POST("/login", On(app.authHandler, &AuthHandler::Login));
  auth.POST("/forgot-password", On(app.authHandler, &AuthHandler::ForgotPassword));

  auto users = router->Group("/users");
  users.Use(middleware::AuthMiddleware());
  users.POST("/logout", On(app.userHandler, &UserHandler::Logout));
  users.GET("/profile", On(app.userHandler, &UserHandler::GetProfile));

  // The detail reads an optional token so a signed-in caller sees their own
  // like and bookmark flags.
  auto tools = router->Group("/tools");
  tools.GET("/profile", On(app.toolHandler, &ToolHandler::GetTools));
  tools.GET("/search", On(app.toolHandler, &ToolHandler::SearchTools));
  tools.GET("/:resourceId", On(app.toolHandler, &ToolHandler::GetTool),
            {middleware::OptionalAuthMiddleware()});
  tools.POST("/:resourceId/views", On(app.toolHandler, &ToolHandler::AddView));
  tools.POST("/:resourceId/collections", On(app.toolHandler, &ToolHandler::CollectTool), {authRequired});
  tools.DELETE("/:resourceId/collections", On(app.toolHandler, &ToolHandler::UncollectTool), {authRequired});
  tools.GET("/:resourceId/comments", On(app.toolHandler, &ToolHandler::GetComments));
  tools.POST("/:resourceId/comments", On(app.toolHandler, &ToolHandler::AddComment), {authRequired});
  tools.DELETE("/:resourceId/comments/:commentId", On(app.toolHandler, &ToolHandler::DeleteComment),
               {authRequired});
  tools.POST("/:resourceId/comments/:commentId/like", On(app.toolHandler, &ToolHandler::LikeComment),
             {authRequired});
  tools.POST("/:resourceId/comments/:commentId/reply", On(app.toolHandler, &ToolHandler::ReplyComment),
             {authRequired});
  tools.DELETE("/:resourceId/comments/:commentId/reply", On(app.toolHandler, &ToolHandler::DeleteReply),
               {authRequired});
  tools.POST("/:resourceId/like", On(app.toolHandler, &ToolHandler::LikeTool), {authRequired});
  tools.DELETE("/:resourceId/like", On(app.toolHandler, &ToolHandler::UnlikeTool), {authRequired});

  // The list is the group path itself. The detail reads an optional token,
  // as the tool detail does.
  auto course = router->Group("/course");
  course.GET("", On(app.courseHandler, &CourseHandler::GetCourses));
  course.GET("/search", On(app.courseHandler, &CourseHandler::SearchCourses));
  course.GET("/:courseId", On(app.courseHandler, &CourseHandler::GetCourse),
             {middleware::OptionalAuthMiddleware()});
  course.POST("/:courseId/view", On(app.courseHandler, &CourseHandler::AddView));
  course.POST("/:courseId/collections", On(app.courseHandler, &CourseHandler::CollectCourse), {authRequired});
  course.DELETE("/:courseId/collections", On(app.courseHandler, &CourseHandler::UncollectCourse),
                {authRequired});
  course.POST("/:courseId/like", On(app.courseHandler, &CourseHandler::LikeCourse), {authRequired});
  course.DELETE("/:courseId/like", On(app.courseHandler, &CourseHandler::UnlikeCourse), {authRequired});
  course.GET("/:courseId/comments", On(app.courseHandler, &CourseHandler::GetComments));
  course.POST("/:courseId/comments", On(app.courseHandler, &CourseHandler::AddComment), {authRequired});
  course.DELETE("/:courseId/comments/:commentId", On(app.courseHandler, &CourseHandler::DeleteComment),
                {authRequired});
  course.POST("/:courseId/comments/:commentId/like", On(app.courseHandler, &CourseHandler::LikeComment),
              {authRequired});
  course.POST("/:courseId/comments/:commentId/reply", On(app.courseHandler, &CourseHandler::ReplyComment),
              {authRequired});
  course.DELETE("/:courseId/comments/:commentId/reply", On(app.courseHandler, &CourseHandler::DeleteReply),
                {authRequired});
  course.GET("/:courseId/resources", On(app.courseHandler, &CourseHandler::GetResources));

  // The project detail never looks at the caller, so no token is read.
  auto projects = router->Group("/projects");
  projects.GET("/profile", On(app.projectHandler, &ProjectHandler::GetProjects));
  projects.GET("/search", On(app.projectHandler, &ProjectHandler::SearchProjects));
  projects.GET("/:projectId", On(app.projectHandler, &ProjectHandler::GetProject));
  projects.POST("/:projectId/like", On(app.projectHandler, &ProjectHandler::LikeProject), {authRequired});
  projects.DELETE("/:projectId/like", On(app.projectHandler, &ProjectHandler::UnlikeProject), {authRequired});
  projects.GET("/:projectId/comments", On(app.projectHandler, &ProjectHandler::GetComments));
  projects.POST("/:projectId/comments", On(app.projectHandler, &ProjectHandler::AddComment), {authRequired});
  projects.DELETE("/:projectId/comments/:commentId", On(app.projectHandler, &ProjectHandler::DeleteComment),
                  {authRequired});
  projects.POST("/:projectId/comments/:commentId/like", On(app.projectHandler, &ProjectHandler::LikeComment),
                {authRequired});
  projects.POST("/:projectId/comments/:commentId/reply",
                On(app.projectHandler, &ProjectHandler::ReplyComment), {authRequired});
  projects.DELETE("/:projectId/comments/:commentId/reply",
                  On(app.projectHandler, &ProjectHandler::DeleteReply), {authRequired});
  projects.POST("/:projectId/view", On(app.projectHandler, &ProjectHandler::AddView));
  projects.POST("/:projectId/collected", On(app.projectHandler, &ProjectHandler::CollectProject),
                {authRequired});
  projects.DELETE("/:projectId/collected", On(app.projectHandler, &ProjectHandler::UncollectProject),
                  {authRequired});

  return router;
}

}  // namespace lorvane::app
