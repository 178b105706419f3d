#pragma once
// Routes by method and decoded path: groups, path parameters, fixed segments
// before parameters, trailing-slash redirects, the plain-text 404. Every
// request runs the access log and crash recovery, then the router's own
// middleware (CORS), the group's, the route's, and the handler.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lorvane::http {

using Handler = std::function<void(Request&, Response&)>;
// Returns false when it has answered and the chain must stop.
using Middleware = std::function<bool(Request&, Response&)>;
// Sees every finished reply of the chain (caching headers).
using ReplyStage = std::function<void(const Request&, Response&)>;

class Router;

// A registered route as written: parameters as ":name", the rest of a static
// prefix as "*filepath".
struct RouteEntry {
  std::string method;
  std::string path;
  bool operator==(const RouteEntry&) const = default;
};

class RouteGroup {
 public:
  RouteGroup& Use(Middleware middleware);
  void Handle(std::string_view method, std::string_view path, Handler handler,
              std::vector<Middleware> route_middleware = {});
  void GET(std::string_view path, Handler h, std::vector<Middleware> mw = {}) {
    Handle("GET", path, std::move(h), std::move(mw));
  }
  void POST(std::string_view path, Handler h, std::vector<Middleware> mw = {}) {
    Handle("POST", path, std::move(h), std::move(mw));
  }
  void PUT(std::string_view path, Handler h, std::vector<Middleware> mw = {}) {
    Handle("PUT", path, std::move(h), std::move(mw));
  }
  void DELETE(std::string_view path, Handler h, std::vector<Middleware> mw = {}) {
    Handle("DELETE", path, std::move(h), std::move(mw));
  }

 private:
  friend class Router;
  RouteGroup(Router& router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}
  Router& router_;
  std::string prefix_;
  std::vector<Middleware> middleware_;
};

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Middleware for every request, in the order added (CORS).
  void Use(Middleware middleware);
  // Runs on every reply the chain produced, crash recovery's too, before the
  // access line is written; redirects do not meet it.
  void OnReply(ReplyStage stage);
  // Routes registered on the group get its prefix and its middleware.
  RouteGroup Group(std::string prefix);
  void Handle(std::string_view method, std::string_view path, Handler handler,
              std::vector<Middleware> middleware = {});
  // GET and HEAD of prefix + "/<relative path>" served from directory.
  void Static(std::string_view prefix, std::string directory);

  // Runs the whole road of one request, filling the response.
  void Serve(Request& req, Response& res) const;
  // Who Serve would have answer the request: the router alone (404 after the
  // common middleware, or a trailing-slash redirect), a route's handler, or
  // the static files.
  enum class Target { kRouter, kHandler, kFiles };
  Target TargetOf(const Request& req) const;
  // Every route, static prefixes included, ordered by path then method.
  std::vector<RouteEntry> List() const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  std::vector<Middleware> middleware_;
  ReplyStage on_reply_;
};

}  // namespace lorvane::http
