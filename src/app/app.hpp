#pragma once
// The object graph, built once at start-up: repositories on the shared
// database, services on the repositories, handlers on the services. Every
// object lives for the whole run and is shared by all requests.

#include <memory>

#include "db/database.hpp"
#include "http/router.hpp"

namespace lorvane::app {

struct App {
  std::shared_ptr<db::Database> db;
};

App NewApp(std::shared_ptr<db::Database> db);

// The router with its default stages, CORS, the static uploads and the whole
// route table.
std::unique_ptr<http::Router> NewRouter(const App& app);

// Requests the server may answer on its I/O thread: the CORS preflight, which
// never reaches a handler.
bool RunsInline(const http::Request& req);

}  // namespace lorvane::app
