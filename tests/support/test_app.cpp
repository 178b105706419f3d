/*
 * Runs the real router and HTTP server inside the test binary on an ephemeral port, with request
 * helpers for fixtures. TestServer builds the app, then the router over it, then the server whose
 * handler and worker probes capture this, and serves on its own thread until the destructor
 * cancels stopping_ and shuts down. SharedServer keeps one such server per binary, started by the
 * first AppTest::Port call.
 */
#include "support/test_app.hpp"

#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>

#include "app/app.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace lorvane::testing {

TestServer::TestServer(app::AppSettings settings, std::shared_ptr<db::Database> db) {
  if (settings.tokenSecret.empty()) settings.tokenSecret = kTestSecret;
  // The app shares stopping_, so the Cancel in the destructor also reaches its work such as image
  // downloads.
  settings.stopping = stopping_;
  app_ = std::make_unique<app::App>(app::NewApp(db ? std::move(db) : SharedDatabase(), settings));
  router_ = app::NewRouter(*app_);
  http::ServerOptions options;
  // Port "0" lets the kernel choose; Port() reads 0 until the server listens.
  options.port = "0";
  options.run_inline = [this](const http::Request& req) { return app::RunsInline(*router_, req); };
  options.workers = 8;
  server_ = std::make_unique<http::Server>(
      options, [this](http::Request& req, http::Response& res) { router_->Serve(req, res); });
  if (app_->metrics) {
    app_->metrics->WatchWorkers([this] { return server_->WorkerThreads(); },
                                [this] { return server_->BusyWorkers(); });
  }
  thread_ = std::thread([this] {
    auto served = server_->ListenAndServe();
    if (!served) {
      std::fprintf(stderr, "test server failed: %s\n", served.error().message.c_str());
      // _Exit from the server thread ends the binary at once, since this thread has no test to
      // report a failure to.
      std::_Exit(1);
    }
  });
  // Polls every 10 ms, up to 500 times, about 5 s in all.
  for (int i = 0; i < 500 && server_->Port() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (server_->Port() == 0) {
    std::fprintf(stderr, "test server did not start listening\n");
    std::_Exit(1);
  }
  test::RecordRepliesOf(server_->Port());
}

TestServer::~TestServer() {
  // Cancelled before Shutdown so long-running app work ends and the 5 s drain can finish.
  stopping_.Cancel();
  auto stopped = server_->Shutdown(std::chrono::seconds(5));
  if (!stopped) {
    // A request still stuck would keep the server thread (and the binary)
    // alive for good; fail instead of hanging.
    std::fprintf(stderr, "test server did not stop: %s\n", stopped.error().message.c_str());
    std::_Exit(1);
  }
  if (thread_.joinable()) thread_.join();
}

unsigned short TestServer::Port() const { return server_->Port(); }

TestServer& SharedServer() {
  static TestServer server;
  return server;
}

boost::json::value Json(const test::HttpResponse& res) {
  boost::system::error_code ec;
  auto v = boost::json::parse(res.body, ec);
  if (ec) {
    ADD_FAILURE() << "body is not JSON: " << res.body;
    return nullptr;
  }
  return v;
}

test::HttpResponse AppTest::Get(const std::string& target, test::HeaderList headers) {
  return Send("GET", target, {}, std::move(headers));
}

test::HttpResponse AppTest::Send(const std::string& method, const std::string& target, std::string body,
                                 test::HeaderList headers) {
  return test::Fetch(
      Port(), {.method = method, .target = target, .headers = std::move(headers), .body = std::move(body)});
}

test::HttpResponse AppTest::PostJson(const std::string& target, std::string json, test::HeaderList headers) {
  // Appended after the caller's headers, so a Content-Type the caller set is sent as well.
  headers.emplace_back("Content-Type", "application/json");
  return Send("POST", target, std::move(json), std::move(headers));
}

test::HeaderList AppTest::Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

}  // namespace lorvane::testing
