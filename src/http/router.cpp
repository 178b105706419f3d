/*
 * Keeps routes in a tree with one node per path segment. Handle, groups and Static grow it through
 * Descend and store a Route whose index is its position in labels_, the list RequestMetrics is
 * built from. Serve matches the decoded path with backtracking and tries a trailing-slash redirect
 * when nothing matches. It then runs the router's middleware, the route's chain and handler under
 * exception recovery, then the reply stage, metrics and the access line. Registration changes the
 * tree and labels_; Serve and TraitsOf only read them.
 */
#include "http/router.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <map>
#include <stdexcept>
#include <tuple>

#include "http/static_files.hpp"
#include "utils/log.hpp"
#include "utils/strings.hpp"

namespace lorvane::http {

namespace {

struct Route {
  Handler handler;
  std::vector<Middleware> middleware;  // group middleware, then the route's
  RouteTraits traits;
  std::size_t index = 0;  // in the router's labels, in order of registration
};

// One segment of the route tree. Fixed children are tried before the
// parameter child; a catch-all child (the static route) takes the rest.
struct RouteNode {
  // std::less<> lets string_view segments be looked up without building a string.
  std::map<std::string, std::unique_ptr<RouteNode>, std::less<>> fixed;
  std::unique_ptr<RouteNode> param;
  std::string param_name;
  std::unique_ptr<RouteNode> catch_all;
  std::string catch_all_name;
  std::map<std::string, Route, std::less<>> routes;  // by method
};

// "/a/b" -> {"a", "b"}; "/a/" -> {"a", ""}; "/" -> {""}. A trailing slash is
// an empty last segment, so "/course" and "/course/" stay different routes.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  // Callers check that the path begins with '/', the character dropped here.
  path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Segments {"a", "b", "c"} from 1 give "b/c"; a trailing empty segment keeps its slash, so {"a",
// "b", ""} from 1 gives "b/".
std::string JoinFrom(const std::vector<std::string_view>& segments, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < segments.size(); ++i) {
    if (i != first) joined += '/';
    joined += segments[i];
  }
  return joined;
}

RouteNode& Descend(RouteNode& root, std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::logic_error(fmt::format("route path must begin with '/': \"{}\"", pattern));
  }
  RouteNode* node = &root;
  for (std::string_view segment : SplitPath(pattern)) {
    // A node has one parameter child, so every pattern through it must use one name: after
    // "/u/:id", registering "/u/:name/x" throws.
    if (!segment.empty() && segment.front() == ':') {
      std::string_view name = segment.substr(1);
      if (name.empty()) throw std::logic_error(fmt::format("unnamed parameter in \"{}\"", pattern));
      if (!node->param) {
        node->param = std::make_unique<RouteNode>();
        node->param_name = std::string(name);
      } else if (node->param_name != name) {
        throw std::logic_error(fmt::format("parameter \":{}\" in \"{}\" conflicts with \":{}\"", name,
                                           pattern, node->param_name));
      }
      node = node->param.get();
      continue;
    }
    // Empty segments are fixed segments too, which is how a trailing slash becomes its own route.
    auto it = node->fixed.find(segment);
    if (it == node->fixed.end())
      it = node->fixed.emplace(std::string(segment), std::make_unique<RouteNode>()).first;
    node = it->second.get();
  }
  return *node;
}

void AddRoute(RouteNode& node, std::string_view method, std::string_view pattern, Route route) {
  // The same node and method registered twice is an error, not a replacement.
  if (!node.routes.emplace(std::string(method), std::move(route)).second) {
    throw std::logic_error(fmt::format("route {} \"{}\" registered twice", method, pattern));
  }
}

// Depth-first: a fixed segment wins, but when nothing below it matches the
// search backtracks to the parameter, then to a catch-all.
const Route* Match(const RouteNode& node, const std::vector<std::string_view>& segments, std::size_t i,
                   std::string_view method, bool allow_catch_all, Values& params) {
  // A path that matches only under another method yields null, and Serve answers 404, not 405.
  if (i == segments.size()) {
    auto it = node.routes.find(method);
    return it == node.routes.end() ? nullptr : &it->second;
  }
  std::string_view segment = segments[i];
  if (auto it = node.fixed.find(segment); it != node.fixed.end()) {
    // With "/a/b/c" and "/a/:x/d" registered, "/a/b/d" follows fixed b, fails at d, and returns
    // here empty-handed so the parameter branch can bind x = b.
    if (const Route* r = Match(*it->second, segments, i + 1, method, allow_catch_all, params)) return r;
  }
  // An empty segment never binds a parameter: "/users/" does not match "/users/:id".
  if (node.param && !segment.empty()) {
    params.emplace_back(node.param_name, std::string(segment));
    if (const Route* r = Match(*node.param, segments, i + 1, method, allow_catch_all, params)) return r;
    // Undoes the binding so that a failed branch leaves params as it found it.
    params.pop_back();
  }
  if (node.catch_all && allow_catch_all) {
    std::string rest = JoinFrom(segments, i);
    auto it = node.catch_all->routes.find(method);
    // An empty rest is no match: with static files under "/static", "/static/" finds nothing here,
    // while "/static/css/a.css" binds "css/a.css".
    if (!rest.empty() && it != node.catch_all->routes.end()) {
      params.emplace_back(node.catch_all_name, std::move(rest));
      return &it->second;
    }
  }
  return nullptr;
}

const Route* MatchPath(const RouteNode& root, std::string_view path, std::string_view method,
                       bool allow_catch_all, Values& params) {
  // Targets not beginning with '/' match no route.
  if (path.empty() || path.front() != '/') return nullptr;
  return Match(root, SplitPath(path), 0, method, allow_catch_all, params);
}

std::string ToggleTrailingSlash(std::string_view path) {
  // "/a/" gives "/a" and "/a" gives "/a/"; "/" alone would give "//", which Serve never asks for.
  if (path.size() > 1 && path.back() == '/') return std::string(path.substr(0, path.size() - 1));
  return std::string(path) + '/';
}

// The path as sent with its trailing slash toggled, escapes kept. When the
// decoded path ends in a slash that was sent escaped ("%2F"), that escape is
// the slash to drop.
std::string ToggleRawTrailingSlash(const Request& req) {
  const std::string& raw = req.RawPath();
  // A decoded path ending in '/' while the raw one does not means the last three raw characters
  // are the escaped slash, so all three are cut together.
  if (raw.back() != '/' && req.Path().back() == '/') return raw.substr(0, raw.size() - 3);
  return ToggleTrailingSlash(raw);
}

// Escapes the redirect location for the href attribute of the 301 body.
std::string EscapeHTML(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Keeps the access log one line per request whatever bytes the path holds.
void AppendQuotedForLog(fmt::memory_buffer& out, std::string_view text) {
  out.push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::string QuoteForLog(std::string_view text) {
  fmt::memory_buffer out;
  AppendQuotedForLog(out, text);
  return fmt::to_string(out);
}

void AppendLatency(fmt::memory_buffer& out, std::chrono::nanoseconds elapsed) {
  auto ns = elapsed.count();
  auto to = std::back_inserter(out);
  // The unit follows the size: 999 ns prints "999ns", and 1,234,567 ns prints "1.235ms".
  if (ns < 1000) {
    fmt::format_to(to, "{}ns", ns);
  } else if (ns < 1000000) {
    fmt::format_to(to, "{:.3f}µs", ns / 1e3);
  } else if (ns < 1000000000) {
    fmt::format_to(to, "{:.3f}ms", ns / 1e6);
  } else {
    fmt::format_to(to, "{:.3f}s", ns / 1e9);
  }
}

// Built on the stack: a line costs no allocation.
void WriteAccessLine(const Request& req, const Response& res, std::chrono::nanoseconds elapsed) {
  fmt::memory_buffer line;
  // The line reads: time stamp | status | latency | remote address | method "path".
  fmt::format_to(std::back_inserter(line), "{} | {} | ", log::LocalStamp(), res.status);
  AppendLatency(line, elapsed);
  fmt::format_to(std::back_inserter(line), " | {} | {} ", req.RemoteAddr(), req.Method());
  AppendQuotedForLog(line, req.Path());
  line.push_back('\n');
  log::Out(std::string_view(line.data(), line.size()));
}

void Recover(const Request& req, Response& res, std::string_view what) {
  log::Line(fmt::format("request failed unexpectedly: {}\n{} {} HTTP/{}.{}", what, req.Method(),
                        QuoteForLog(req.Target()), req.Version() / 10, req.Version() % 10));
  if (res.written) return;  // the reply already stands; keep it
  res.status = 500;
  res.body.clear();
  res.file.reset();
  // Headers set so far (CORS) stay; nothing describes a body any more.
  std::erase_if(res.headers, [](const auto& header) {
    return EqualsNoCase(header.first, "Content-Type") || EqualsNoCase(header.first, "Content-Length");
  });
  res.written = true;
}

// Stops at the first middleware that returns false and reports that; an empty chain passes.
bool RunChain(const std::vector<Middleware>& chain, Request& req, Response& res) {
  for (const auto& middleware : chain) {
    if (!middleware(req, res)) return false;
  }
  return true;
}

}  // namespace

// Derives from the tree node so the header can name it without exposing RouteNode.
struct Router::Node : RouteNode {};

RouteGroup& RouteGroup::Use(Middleware middleware) {
  middleware_.push_back(std::move(middleware));
  return *this;
}

void RouteGroup::Handle(std::string_view method, std::string_view path, Handler handler,
                        std::vector<Middleware> route_middleware) {
  // An empty route path names the group path itself.
  std::vector<Middleware> chain = middleware_;
  // The group's middleware is copied per route, so middleware the group gains after a Handle does
  // not reach routes already registered.
  chain.insert(chain.end(), std::make_move_iterator(route_middleware.begin()),
               std::make_move_iterator(route_middleware.end()));
  // Paths are joined as text: prefix "/api" with "" gives "/api", with "/x" gives "/api/x"; group
  // routes get default traits.
  router_.Handle(method, prefix_ + std::string(path), std::move(handler), std::move(chain));
}

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;

void Router::Use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void Router::OnReply(ReplyStage stage) { on_reply_ = std::move(stage); }

RouteGroup Router::Group(std::string prefix) { return RouteGroup(*this, std::move(prefix)); }

void Router::Handle(std::string_view method, std::string_view path, Handler handler,
                    std::vector<Middleware> middleware, RouteTraits traits) {
  // The index is the label count before the push below, so it equals the label's position.
  AddRoute(Descend(*root_, path), method, path,
           Route{std::move(handler), std::move(middleware), traits, labels_.size()});
  labels_.push_back({std::string(method), std::string(path)});
}

void Router::Static(std::string_view prefix, std::string directory) {
  std::string base(prefix);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) throw std::logic_error("static files need a prefix");
  RouteNode& node = Descend(*root_, base);
  if (node.catch_all) throw std::logic_error(fmt::format("static prefix \"{}\" registered twice", base));
  node.catch_all = std::make_unique<RouteNode>();
  node.catch_all_name = "filepath";
  for (std::string_view method : {"GET", "HEAD"}) {
    node.catch_all->routes.emplace(std::string(method), Route{[directory](Request& req, Response& res) {
                                                                ServeFile(directory, req.Param("filepath"),
                                                                          req.Method() == "HEAD",
                                                                          req.MustNotBlock(), res);
                                                              },
                                                              {},
                                                              {.fromMemoryFirst = true},
                                                              labels_.size()});
    labels_.push_back({std::string(method), base + "/*filepath"});
  }
}

std::vector<RouteLabel> Router::List() const {
  // Sorts a copy, so labels_ keeps registration order for the metric indices.
  std::vector<RouteLabel> routes = labels_;
  std::sort(routes.begin(), routes.end(), [](const RouteLabel& a, const RouteLabel& b) {
    return std::tie(a.pattern, a.method) < std::tie(b.pattern, b.method);
  });
  return routes;
}

const RouteTraits* Router::TraitsOf(const Request& req) const {
  Values ignored;
  // Uses the same first match as Serve, catch-all allowed, so a request Serve would redirect gets
  // null.
  const Route* route = MatchPath(*root_, req.Path(), req.Method(), true, ignored);
  return route ? &route->traits : nullptr;
}

void Router::CountInto(std::shared_ptr<RequestMetrics> metrics) { metrics_ = std::move(metrics); }

void Router::SetAccessLog(AccessLog log) { access_log_ = std::move(log); }

void Router::Serve(Request& req, Response& res) const {
  // Log lines written while serving the request carry its id.
  log::RequestScope scope(req.RequestId());
  Values params;
  const Route* route = MatchPath(*root_, req.Path(), req.Method(), true, params);

  // The root is left out because toggling its slash would give "//".
  if (route == nullptr && req.Path() != "/") {
    // A route that differs only by a trailing slash gets a redirect to its
    // registered form, before any middleware or logging.
    Values ignored;
    // Catch-all is off for this probe, so only an explicitly registered route attracts a redirect,
    // never the static files.
    if (MatchPath(*root_, ToggleTrailingSlash(req.Path()), req.Method(), false, ignored)) {
      // From the path as sent, so that its escapes stay escapes; without
      // the fragment or the authority of an absolute-form target.
      std::string location = ToggleRawTrailingSlash(req);
      if (!req.RawQuery().empty()) location += "?" + req.RawQuery();
      // Only GET gets a 301 with a small HTML body; every other method, HEAD included, gets a 307,
      // which keeps method and body.
      bool get = req.Method() == "GET";
      res.SetHeader("Location", location);
      if (get) {
        res.Send(301, "text/html; charset=utf-8",
                 fmt::format("<a href=\"{}\">Moved Permanently</a>.", EscapeHTML(location)));
      } else {
        res.Send(307, "", "");
      }
      // Redirects count under the unmatched series of their method with zero latency, and meet no
      // middleware, reply stage or access line.
      if (metrics_) metrics_->Record(metrics_->Unmatched(req.Method()), res.status, {});
      return;
    }
  }

  // Matching and the redirect probe happen before the clock starts.
  auto started = std::chrono::steady_clock::now();
  try {
    if (RunChain(middleware_, req, res)) {
      if (route == nullptr) {
        // The 404 comes only when the router's middleware let the request through; a middleware
        // that answered keeps its answer.
        res.Send(404, "text/plain", "404 page not found");
      } else {
        // Path parameters reach the request only once a route has matched.
        req.SetParams(std::move(params));
        if (RunChain(route->middleware, req, res)) route->handler(req, res);
      }
    }
  } catch (const std::exception& e) {
    Recover(req, res, e.what());
  } catch (...) {
    Recover(req, res, "unknown exception");
  }
  if (res.deferred) return;  // it runs again, and is logged then
  // The reply stage also sees 404s and recovered 500s.
  if (on_reply_) on_reply_(req, res);
  auto elapsed = std::chrono::steady_clock::now() - started;
  // Metrics are recorded even for routes that write no access line.
  if (metrics_)
    metrics_->Record(route ? route->index : metrics_->Unmatched(req.Method()), res.status, elapsed);
  if (route && !route->traits.accessLog) return;
  // A configured AccessLog replaces the text line entirely.
  if (access_log_) {
    access_log_(req, res, elapsed);
  } else {
    WriteAccessLine(req, res, elapsed);
  }
}

}  // namespace lorvane::http
