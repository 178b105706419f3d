#pragma once
// The real server, in-process on an ephemeral port, with the whole object
// graph and route table, on this test binary's own database.
//
//   class ToolsTest : public lorvane::testing::AppTest {};
//   TEST_F(ToolsTest, ...) { auto res = Get("/tools/profile"); ... }

#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <thread>

#include "app/settings.hpp"
#include "support/http_client.hpp"
#include "support/test_database.hpp"
#include "utils/context.hpp"

namespace lorvane::app {
struct App;
}  // namespace lorvane::app
namespace lorvane::http {
class Router;
class Server;
}  // namespace lorvane::http

namespace lorvane::testing {

// The token secret the in-process server signs with.
inline constexpr const char* kTestSecret = "test-secret-for-lorvane";

class TestServer {
 public:
  // Starts listening; ends the test binary if it cannot. The app is built
  // from settings, signing with kTestSecret when they name no secret, on db
  // (this binary's shared database when null); its image downloads stop when
  // it shuts down, as the server's do.
  explicit TestServer(app::AppSettings settings = {}, std::shared_ptr<db::Database> db = nullptr);
  explicit TestServer(app::PageBudgetOptions pages) : TestServer(app::AppSettings{.pages = pages}) {}
  ~TestServer();
  unsigned short Port() const;
  // The object graph (app/app.hpp), e.g. to watch its download gate.
  app::App& App() { return *app_; }

 private:
  Context stopping_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<http::Router> router_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

// The server of this test binary, started on first use.
TestServer& SharedServer();

// The body parsed as JSON; a test failure and null when it is not JSON.
boost::json::value Json(const test::HttpResponse& res);

// Fixture base: empty tables, then requests to the shared server.
class AppTest : public DatabaseTest {
 protected:
  test::HttpResponse Get(const std::string& target, test::HeaderList headers = {});
  test::HttpResponse Send(const std::string& method, const std::string& target, std::string body = {},
                          test::HeaderList headers = {});
  // A JSON body with Content-Type application/json.
  test::HttpResponse PostJson(const std::string& target, std::string json, test::HeaderList headers = {});
  // {"Authorization", "Bearer <token>"}.
  static test::HeaderList Bearer(const std::string& token);
  unsigned short Port() { return SharedServer().Port(); }
};

}  // namespace lorvane::testing
