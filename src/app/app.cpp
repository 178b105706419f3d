/*
 * Turns the parsed configuration into one AppSettings value, builds the App object graph from it,
 * and decides which requests may run on the I/O thread. SettingsFrom only copies and renames
 * fields, except that metricsElsewhere is true whenever a separate metrics port is configured.
 * NewApp builds each layer after the objects it takes, so the shared hasher, download gate,
 * limiters and large-submission slots exist before the repositories, services and handlers that
 * hold them. RunsInline reads the traits the router attached to a route when it was registered.
 */
#include "app/app.hpp"

#include "config/config.hpp"

namespace lorvane::app {

AppSettings SettingsFrom(const config::Config& config, const config::ImageDownloadLimits& downloads,
                         const config::RateLimits& limits, std::chrono::seconds cache_max_age,
                         const config::Operations& ops) {
  // With designated initializers, any AppSettings field not named here, such as pages or stopping,
  // keeps the default its declaration gives it.
  return AppSettings{
      .tokenSecret = config.JWTSecret,
      .hashingSlots = config.HashingSlots,
      .downloads = {.total = downloads.Max,
                    .per_account = downloads.PerUser,
                    .per_request = downloads.RequestTimeout},
      .allowPrivateDownloads = downloads.AllowPrivate,
      .limits = {.login = limits.Login,
                 .loginFailures = limits.LoginFailures,
                 .registration = limits.Register,
                 .forgotPassword = limits.ForgotPassword,
                 .writes = limits.Writes,
                 .imageDownloads = limits.ImageDownloads,
                 .trustedProxies = limits.TrustedProxies},
      .cacheMaxAge = cache_max_age,
      .docsUIDir = config.DocsUIDir,
      .uploadDir = config.UploadDir,
      .metrics = ops.Metrics,
      .metricsElsewhere = !ops.MetricsPort.empty(),
      .jsonAccessLog = ops.JsonAccessLog,
  };
}

App NewApp(std::shared_ptr<db::Database> db, const AppSettings& settings) {
  App a;
  a.db = std::move(db);
  a.tokens = std::make_shared<jwt::TokenSigner>(settings.tokenSecret);
  // The counter starts at zero, and the hasher's lambda holds its own reference to it, so the
  // count stays readable for as long as the hasher exists.
  a.requestsInFlight = std::make_shared<std::atomic<std::size_t>>(0);
  // A relaxed load gives the current count without ordering any other memory, which is enough for
  // a value that is only read on its own.
  a.hasher = std::make_shared<password::Hasher>(settings.hashingSlots, [in_flight = a.requestsInFlight] {
    return in_flight->load(std::memory_order_relaxed);
  });
  a.imageDownloads = std::make_shared<media::DownloadGate>(
      settings.downloads, settings.stopping, media::DownloadAddresses(settings.allowPrivateDownloads));
  // An empty upload directory falls back to media::kUploadDir; any non-empty setting is used as
  // given.
  a.uploads = std::make_shared<media::UploadService>(
      a.imageDownloads, settings.uploadDir.empty() ? std::string(media::kUploadDir) : settings.uploadDir);
  // Page sizes come from settings.pages, which SettingsFrom never sets, so they keep their
  // defaults unless a caller changes them.
  a.pageBudget = std::make_shared<RowBudget>(settings.pages.rows, settings.pages.small_rows);
  const LimitSettings& l = settings.limits;
  // Each limit gets its own RateLimiter, so hits on one route never count against another;
  // failedLogins is also handed to the auth handler below.
  a.limits = Limiters{
      .proxies = std::make_shared<middleware::TrustedProxies>(l.trustedProxies),
      .logins = std::make_shared<RateLimiter>(l.login),
      .failedLogins = std::make_shared<RateLimiter>(l.loginFailures),
      .registrations = std::make_shared<RateLimiter>(l.registration),
      .passwordResets = std::make_shared<RateLimiter>(l.forgotPassword),
      .writes = std::make_shared<RateLimiter>(l.writes),
      .imageDownloads = std::make_shared<RateLimiter>(l.imageDownloads),
  };
  a.cacheMaxAge = settings.cacheMaxAge;
  // With metrics off the pointer stays null, and the ops routes then answer /metrics with a 404.
  if (settings.metrics) a.metrics = std::make_shared<Metrics>(a.db, a.imageDownloads);
  a.metricsElsewhere = settings.metricsElsewhere;
  a.jsonAccessLog = settings.jsonAccessLog;

  a.userRepository = repository::NewUserRepository(a.db);
  a.sessionRepository = repository::NewSessionRepository(a.db);
  // This one slot pool is handed to the tool, course and project repositories, so their large
  // submissions compete for the same turns.
  a.largeSubmissions = std::make_shared<ConcurrencyLimit>(repository::kLargeSubmissionSlots);
  a.toolRepository = repository::NewToolRepository(a.db, a.largeSubmissions);
  a.courseRepository = repository::NewCourseRepository(a.db, a.largeSubmissions);
  a.projectRepository = repository::NewProjectRepository(a.db, a.largeSubmissions);
  a.moderationRepository = repository::NewModerationRepository(a.db);

  a.authService = service::NewAuthService(a.userRepository, settings.tokenSecret, a.hasher);
  a.sessionService = service::NewSessionService(a.sessionRepository);
  a.userService =
      service::NewUserService(a.userRepository, a.moderationRepository, a.hasher, settings.tokenSecret);
  a.toolService = service::NewToolService(a.toolRepository, a.uploads);
  a.courseService = service::NewCourseService(a.courseRepository);
  a.projectService = service::NewProjectService(a.projectRepository);
  a.adminService = service::NewAdminService(a.moderationRepository);

  a.authHandler = handler::NewAuthHandler(a.authService, a.tokens, a.limits.failedLogins);
  a.userHandler = handler::NewUserHandler(a.userService, a.sessionService);
  a.toolHandler = handler::NewToolHandler(a.toolService);
  a.courseHandler = handler::NewCourseHandler(a.courseService);
  a.projectHandler = handler::NewProjectHandler(a.projectService);
  a.adminHandler = handler::NewAdminHandler(a.adminService);
  a.uploadHandler = handler::NewUploadHandler(a.uploads);
  a.docsHandler = handler::NewDocsHandler(settings.docsUIDir.empty() ? std::string(config::DefaultDocsUIDir())
                                                                     : settings.docsUIDir);
  // Each kind's id is used as an index into arrays of kAll.size() entries, so ids must stay below
  // that size; each handler gets the service built for the same kind.
  for (const kind::Kind* k : kind::kAll) {
    const auto i = static_cast<std::size_t>(k->id);
    a.itemServices[i] = service::NewItemService(a.db, *k);
    a.itemHandlers[i] = handler::NewItemHandler(*k, a.itemServices[i]);
  }
  return a;
}

// For example, GET on a path no route matches has no traits, the lookup returns nullptr, and the
// request runs inline.
bool RunsInline(const http::Router& router, const http::Request& req) {
  if (req.Method() == "OPTIONS") return true;
  const http::RouteTraits* traits = router.TraitsOf(req);
  return traits == nullptr || traits->neverBlocks || traits->fromMemoryFirst;
}

}  // namespace lorvane::app
