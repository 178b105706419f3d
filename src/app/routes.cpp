// The route table: every route of the system, in one place, in the order it
// is registered.

#include "app/app.hpp"
#include "middleware/cors.hpp"

namespace lorvane::app {

std::unique_ptr<http::Router> NewRouter(const App& app) {
  (void)app;
  auto router = std::make_unique<http::Router>();
  router->Use(middleware::CORS());
  router->Static("/uploads", "./uploads");
  return router;
}

}  // namespace lorvane::app
