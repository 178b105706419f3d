#include "app/app.hpp"

namespace lorvane::app {

App NewApp(std::shared_ptr<db::Database> db) {
  App app;
  app.db = std::move(db);
  return app;
}

bool RunsInline(const http::Request& req) { return req.Method() == "OPTIONS"; }

}  // namespace lorvane::app
