#pragma once
// The object graph, built once at start-up: repositories on the shared
// database, services on the repositories, handlers on the services. Every
// object lives for the whole run and is shared by all requests.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ops.hpp"
#include "app/settings.hpp"
#include "db/database.hpp"
#include "handler/admin_handler.hpp"
#include "handler/auth_handler.hpp"
#include "handler/course_handler.hpp"
#include "handler/docs_handler.hpp"
#include "handler/item_handler.hpp"
#include "handler/project_handler.hpp"
#include "handler/tool_handler.hpp"
#include "handler/upload_handler.hpp"
#include "handler/user_handler.hpp"
#include "http/router.hpp"
#include "media/download_gate.hpp"
#include "media/upload_service.hpp"
#include "middleware/rate_limit.hpp"
#include "repository/course_repository.hpp"
#include "repository/moderation.hpp"
#include "repository/project_repository.hpp"
#include "repository/session_repository.hpp"
#include "repository/tool_repository.hpp"
#include "repository/user_repository.hpp"
#include "service/admin_service.hpp"
#include "service/auth_service.hpp"
#include "service/course_service.hpp"
#include "service/item_service.hpp"
#include "service/project_service.hpp"
#include "service/session_service.hpp"
#include "service/tool_service.hpp"
#include "service/user_service.hpp"
#include "utils/jwt.hpp"
#include "utils/password.hpp"
#include "utils/rate_limiter.hpp"
#include "utils/row_budget.hpp"

namespace lorvane::app {

// The counts of the limited routes, one per limit, per instance.
struct Limiters {
  std::shared_ptr<const middleware::TrustedProxies> proxies;
  std::shared_ptr<RateLimiter> logins;        // per address
  std::shared_ptr<RateLimiter> failedLogins;  // per account
  std::shared_ptr<RateLimiter> registrations;
  std::shared_ptr<RateLimiter> passwordResets;
  // Comments, replies, submissions and uploads share one count.
  std::shared_ptr<RateLimiter> writes;
  std::shared_ptr<RateLimiter> imageDownloads;
};

struct App {
  std::shared_ptr<db::Database> db;
  // Requests being served now, counted by the server's handler; the password
  // hasher gives way to them.
  std::shared_ptr<std::atomic<std::size_t>> requestsInFlight;
  std::shared_ptr<const jwt::TokenSigner> tokens;
  std::shared_ptr<const password::Hasher> hasher;
  std::shared_ptr<media::DownloadGate> imageDownloads;
  // Image uploads and the normaliser of image references.
  std::shared_ptr<const media::UploadService> uploads;
  // Shared by every list route whose page size the client picks.
  std::shared_ptr<RowBudget> pageBudget;
  // The turns of large submissions, shared by the three kinds.
  std::shared_ptr<ConcurrencyLimit> largeSubmissions;
  Limiters limits;
  // The max-age of public reads.
  std::chrono::seconds cacheMaxAge{0};
  // The /metrics page and what it reads; null while metrics are off.
  std::shared_ptr<Metrics> metrics;
  bool metricsElsewhere = false;
  bool jsonAccessLog = false;

  std::shared_ptr<repository::UserRepository> userRepository;
  std::shared_ptr<repository::SessionRepository> sessionRepository;
  std::shared_ptr<repository::ToolRepository> toolRepository;
  std::shared_ptr<repository::CourseRepository> courseRepository;
  std::shared_ptr<repository::ProjectRepository> projectRepository;
  std::shared_ptr<repository::ModerationRepository> moderationRepository;

  std::shared_ptr<service::AuthService> authService;
  // Whether a token still stands (logouts, password changes) and the
  // caller's current role: the auth middleware's one read.
  std::shared_ptr<service::SessionService> sessionService;
  std::shared_ptr<service::UserService> userService;
  std::shared_ptr<service::ToolService> toolService;
  std::shared_ptr<service::CourseService> courseService;
  std::shared_ptr<service::ProjectService> projectService;
  std::shared_ptr<service::AdminService> adminService;
  // The likes, bookmarks, views and comment threads of each kind, indexed
  // by kind::ItemKind.
  std::array<std::shared_ptr<service::ItemService>, kind::kAll.size()> itemServices;

  std::shared_ptr<handler::AuthHandler> authHandler;
  std::shared_ptr<handler::UserHandler> userHandler;
  std::shared_ptr<handler::ToolHandler> toolHandler;
  std::shared_ptr<handler::CourseHandler> courseHandler;
  std::shared_ptr<handler::ProjectHandler> projectHandler;
  std::shared_ptr<handler::AdminHandler> adminHandler;
  std::shared_ptr<handler::UploadHandler> uploadHandler;
  std::shared_ptr<handler::DocsHandler> docsHandler;
  std::array<std::shared_ptr<handler::ItemHandler>, kind::kAll.size()> itemHandlers;
};

App NewApp(std::shared_ptr<db::Database> db, const AppSettings& settings);

// The router with its default stages, CORS, the static uploads and the whole
// route table.
std::unique_ptr<http::Router> NewRouter(const App& app);

// Requests the server runs on its I/O thread: the CORS preflight, which
// never reaches a handler, requests that match no route (404s and
// trailing-slash redirects), which meet only the CORS stage, routes marked
// as never blocking (/healthz, /metrics), so that they answer while every
// handler thread is held, and the static files, which are answered from
// memory or deferred to a worker when the disk would have to be read.
bool RunsInline(const http::Router& router, const http::Request& req);

}  // namespace lorvane::app
