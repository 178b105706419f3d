#pragma once
// Routes by method and decoded path: groups, path parameters, fixed segments
// before parameters, trailing-slash redirects, the plain-text 404. Every
// request runs the access log and crash recovery, then the router's own
// middleware (CORS), the group's, the route's, and the handler.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "http/request_metrics.hpp"
#include "http/response.hpp"

namespace lorvane::http {

using Handler = std::function<void(Request&, Response&)>;
// Returns false when it has answered and the chain must stop.
using Middleware = std::function<bool(Request&, Response&)>;
// Sees every finished reply of the chain (caching headers).
using ReplyStage = std::function<void(const Request&, Response&)>;

// Writes the access line of a finished request.
using AccessLog = std::function<void(const Request&, const Response&, std::chrono::nanoseconds elapsed)>;

// How the router and the server treat a route beyond its chain.
struct RouteTraits {
  // Health probes and scrapes come every few seconds and would drown the
  // requests in the access log: they write no line.
  bool accessLog = true;
  // The handler never blocks, so the server may run it on its I/O thread.
  bool neverBlocks = false;
  // The handler answers from memory when it can and defers otherwise
  // (Response::deferred): the server tries it on its I/O thread first (the
  // static files).
  bool fromMemoryFirst = false;
};

class Router;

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
              std::vector<Middleware> middleware = {}, RouteTraits traits = {});
  // GET and HEAD of prefix + "/<relative path>" served from directory.
  void Static(std::string_view prefix, std::string directory);

  // Runs the whole road of one request, filling the response.
  void Serve(Request& req, Response& res) const;
  // The traits of the route Serve would hand the request to, or null when
  // the router answers alone (404 after the common middleware, or a
  // trailing-slash redirect).
  const RouteTraits* TraitsOf(const Request& req) const;

  // Every route as registered, in the order of registration (the static
  // route as "<prefix>/*filepath"); the indices RequestMetrics counts by.
  const std::vector<RouteLabel>& Labels() const { return labels_; }
  // The same, ordered by pattern, then method.
  std::vector<RouteLabel> List() const;
  // Counts every request into metrics (made from Labels() once the table is
  // complete). Without it, counting costs one branch per request.
  void CountInto(std::shared_ptr<RequestMetrics> metrics);
  // Replaces the text access line (ACCESS_LOG_FORMAT=json).
  void SetAccessLog(AccessLog log);

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  std::vector<Middleware> middleware_;
  ReplyStage on_reply_;
  std::vector<RouteLabel> labels_;
  std::shared_ptr<RequestMetrics> metrics_;
  AccessLog access_log_;
};

}  // namespace lorvane::http
