// lorvane-server: start-up, wiring, waiting for a stop, orderly shutdown.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "config/config.hpp"
#include "config/dotenv.hpp"
#include "db/database.hpp"
#include "http/server.hpp"
#include "utils/context.hpp"
#include "utils/log.hpp"

using namespace lorvane;

// jemalloc's settings, read when it starts: a background thread hands freed
// memory back to the system about a second after it was freed, also while
// the worker threads that freed it sleep (bench/README.md, "memory").
// Sanitizer builds link no jemalloc; there nothing reads this symbol.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

namespace {

// The stop queue: the signal handler and the server task each write one byte
// into a non-blocking pipe (a full pipe drops the extra byte, as a one-slot
// queue would). A signal writes its number; the server task writes 0.
int stop_pipe[2] = {-1, -1};

void OnSignal(int signo) {
  int saved = errno;
  char byte = static_cast<char>(signo);
  [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

const char* SignalName(int signo) {
  switch (signo) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    default:
      return "signal";
  }
}

class ServerErrorQueue {
 public:
  void Put(Error error) {
    {
      std::lock_guard lock(mu_);
      if (error_) return;  // holds one error
      error_ = std::move(error);
    }
    char byte = 0;
    [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
  }
  std::optional<Error> Peek() {
    std::lock_guard lock(mu_);
    return error_;
  }

 private:
  std::mutex mu_;
  std::optional<Error> error_;
};

// Every connection is a descriptor; the usual soft limit (1024) is far below
// what the hard limit allows.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    log::Printf("Warning: cannot raise the open file limit: {}", std::strerror(errno));
  }
}

}  // namespace

int main() {
  config::LoadDotenv(".env");
  config::Config cfg = config::LoadConfig();
  if (cfg.JWTSecret.empty()) {
    log::Fatal("JWT_SECRET environment variable is required but not set");
  }
  auto timeouts = config::LoadHttpTimeouts();
  if (!timeouts) log::Fatal("Invalid configuration: " + timeouts.error().message);
  auto download_limits = config::LoadImageDownloadLimits();
  if (!download_limits) log::Fatal("Invalid configuration: " + download_limits.error().message);
  auto rate_limits = config::LoadRateLimits();
  if (!rate_limits) log::Fatal("Invalid configuration: " + rate_limits.error().message);
  auto cache_max_age = config::LoadCacheMaxAge();
  if (!cache_max_age) log::Fatal("Invalid configuration: " + cache_max_age.error().message);
  auto ops = config::LoadOperations();
  if (!ops) log::Fatal("Invalid configuration: " + ops.error().message);
  RaiseOpenFileLimit();

  auto database = db::NewDatabase(cfg.DatabaseURL);
  if (!database) log::Fatal("Failed to connect to database:" + database.error().message);

  // Cancelled when the shutdown begins, so that image downloads in flight stop
  // and their requests can answer within the deadline.
  Context stopping;
  app::AppSettings settings = app::SettingsFrom(cfg, *download_limits, *rate_limits, *cache_max_age, *ops);
  settings.stopping = stopping;
  app::App application = app::NewApp(*database, settings);
  std::unique_ptr<http::Router> router = app::NewRouter(application);

  http::ServerOptions options;
  options.port = cfg.Port;
  options.header_timeout = timeouts->Header;
  options.idle_timeout = timeouts->Idle;
  options.write_timeout = timeouts->Write;
  options.run_inline = [&router](const http::Request& req) { return app::RunsInline(*router, req); };
  // As many handler threads as the pool keeps idle connections: under load
  // each thread holds one connection, so the connections in use stay within
  // what the pool keeps, and none is closed only to be opened again a moment
  // later. (With 32 threads a list load reopened about 50 connections a
  // second, each preparing its statements again.) Stuck requests still get
  // threads of their own (the worker pool's watch).
  options.workers = static_cast<unsigned>(std::max((*database)->Limits().max_idle, 1));
  http::Server server(options, [&router, &in_flight = *application.requestsInFlight](http::Request& req,
                                                                                     http::Response& res) {
    in_flight.fetch_add(1, std::memory_order_relaxed);
    router->Serve(req, res);
    in_flight.fetch_sub(1, std::memory_order_relaxed);
  });

  if (application.metrics) {
    application.metrics->WatchWorkers([&server] { return server.WorkerThreads(); },
                                      [&server] { return server.BusyWorkers(); });
  }

  // METRICS_LISTEN: /metrics on a listener of its own, answered on its I/O
  // thread (a scrape never blocks).
  std::unique_ptr<http::Router> metrics_router;
  std::unique_ptr<http::Server> metrics_server;
  if (application.metrics && application.metricsElsewhere) {
    metrics_router = app::NewMetricsRouter(application);
    http::ServerOptions metrics_options;
    metrics_options.host = ops->MetricsHost;
    metrics_options.port = ops->MetricsPort;
    metrics_options.io_threads = 1;
    metrics_options.workers = 1;
    metrics_options.run_inline = [](const http::Request&) { return true; };
    metrics_server = std::make_unique<http::Server>(
        metrics_options,
        [&metrics_router](http::Request& req, http::Response& res) { metrics_router->Serve(req, res); });
  }

  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) log::Fatal("Failed to create the stop queue");
  ServerErrorQueue server_errors;
  std::thread server_task([&] {
    log::Printf("Server starting on port {}", cfg.Port);
    auto served = server.ListenAndServe();
    if (!served) {
      log::Printf("Server error: {}", served.error().message);
      server_errors.Put(served.error());
    }
  });
  std::thread metrics_task;
  if (metrics_server) {
    metrics_task = std::thread([&] {
      log::Printf("Metrics listening on {}:{}", ops->MetricsHost, ops->MetricsPort);
      auto served = metrics_server->ListenAndServe();
      if (!served) {
        log::Printf("Server error: {}", served.error().message);
        server_errors.Put(served.error());
      }
    });
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (auto err = server_errors.Peek()) log::Fatal("Failed to start server: " + err->message);
  log::Line("Server is running on port " + cfg.Port);
  log::Line("Press Ctrl+C to stop the server");

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  char first = 0;
  for (;;) {
    pollfd pfd{stop_pipe[0], POLLIN, 0};
    if (::poll(&pfd, 1, -1) <= 0) continue;
    if (::read(stop_pipe[0], &first, 1) == 1) break;
  }
  if (first != 0) {
    log::Printf("Received signal: {}", SignalName(first));
  } else {
    log::Printf("Server error: {}", server_errors.Peek()->message);
  }

  log::Line("Shutting down server...");
  stopping.Cancel();
  auto stopped = server.Shutdown(std::chrono::seconds(5));
  if (!stopped) log::Fatal("Server forced to shutdown:" + stopped.error().message);
  if (metrics_server) {
    // Scrapes are answered at once; a short deadline is plenty.
    if (auto ended = metrics_server->Shutdown(std::chrono::seconds(1)); !ended)
      log::Fatal("Server forced to shutdown:" + ended.error().message);
    metrics_task.join();
  }
  log::Line("Server exited");
  server_task.join();

  auto closed = (*database)->Close();
  if (!closed) {
    log::Printf("Error closing database: {}", closed.error().message);
  } else {
    log::Line("Database connection closed");
  }
  return 0;
}
