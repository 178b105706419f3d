// The reference page in a real browser: headless Chromium opens /docs of the
// in-process server, which loads swagger-ui-dist's bundle from /docs and the
// description from /openapi.json, and every operation of docs/openapi.json
// must be listed in the rendered page with its method and path.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

using namespace lorvane;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of the attribute or element that follows marker, up to the
// closing quote or tag; "" when marker is absent after from.
std::string After(const std::string& dom, std::size_t from, std::string_view marker, char end) {
  auto at = dom.find(marker, from);
  if (at == std::string::npos) return {};
  at += marker.size();
  return dom.substr(at, dom.find(end, at) - at);
}

std::string Upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(ReferencePage, ChromiumListsEveryOperation) {
  ASSERT_TRUE(std::filesystem::is_directory(std::string(config::DefaultDocsUIDir())))
      << config::DefaultDocsUIDir() << " is missing: run scripts/install-deps.sh";
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium"))
      << "chromium is missing: run scripts/install-deps.sh";
  lorvane::testing::TestServer server;
  std::string dir = test::MakeTempDir("reference-page");
  // A fresh profile, and nothing that reaches outside hosts on its own. The
  // virtual time lets the page fetch and render before the DOM is written.
  test::ChildProcess chromium(
      "/usr/bin/chromium", dir, {{"HOME", dir}},
      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + dir + "/profile", "--virtual-time-budget=30000", "--dump-dom",
       "http://127.0.0.1:" + std::to_string(server.Port()) + "/docs"});
  auto exit = chromium.Wait(std::chrono::minutes(3));
  ASSERT_TRUE(exit.has_value()) << "chromium did not finish";
  ASSERT_EQ(*exit, 0) << chromium.Stderr();
  const std::string dom = chromium.Stdout();
  ASSERT_EQ(dom.find("Failed to load API definition"), std::string::npos);

  auto doc = boost::json::parse(ReadFile(std::filesystem::path(LORVANE_SOURCE_DIR) / "docs/openapi.json"));
  int operations = 0;
  for (const auto& [path, item] : doc.at("paths").as_object()) {
    for (const auto& [method, op] : item.as_object()) {
      const auto& operation = op.as_object();
      std::string tag(operation.at("tags").as_array().at(0).as_string());
      std::string id(operation.at("operationId").as_string());
      ++operations;
      // <div class="opblock opblock-get" id="operations-Tools-getTools">
      //   ... <span class="opblock-summary-method">GET</span>
      //   ... <span class="opblock-summary-path" data-path="/tools/profile">
      auto block = dom.find("id=\"operations-" + tag + "-" + id + "\"");
      EXPECT_NE(block, std::string::npos) << method << " " << path << " is not on the page";
      if (block == std::string::npos) continue;
      EXPECT_EQ(After(dom, block, "class=\"opblock-summary-method\">", '<'), Upper(std::string(method)))
          << id;
      EXPECT_EQ(After(dom, block, "data-path=\"", '"'), std::string(path)) << id;
    }
  }
  EXPECT_GT(operations, 60);
}

}  // namespace
