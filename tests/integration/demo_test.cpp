// The demo catalogue shows its pictures: after db/demo.sql is loaded and
// scripts/demo-uploads.sh has run (as scripts/run.sh does), every image path
// the demo data names answers 200 with a PNG.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/process.hpp"
#include "support/test_app.hpp"

namespace lorvane::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every "/uploads/images/..." text in the demo data, as written there.
std::set<std::string> ImagePathsIn(const std::string& sql) {
  std::set<std::string> paths;
  const std::string prefix = "'/uploads/images/";
  for (auto at = sql.find(prefix); at != std::string::npos; at = sql.find(prefix, at + 1)) {
    auto end = sql.find('\'', at + 1);
    paths.insert(sql.substr(at + 1, end - at - 1));
  }
  return paths;
}

class DemoData : public AppTest {
 protected:
  static void SetUpTestSuite() {
    // The static route serves ./uploads.
    static const std::string dir = test::MakeTempDir("demo");
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }
};

TEST_F(DemoData, EveryImageItNamesIsServed) {
  const std::string sql = ReadFile(LORVANE_SOURCE_DIR "/db/demo.sql");
  ASSERT_FALSE(sql.empty());
  auto loaded = RunSqlAsRoot(SharedTestDatabase().Name(), sql);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(std::system(LORVANE_SOURCE_DIR "/scripts/demo-uploads.sh uploads"), 0);

  // The image columns of the loaded data: the paths clients will ask for.
  auto rows = Db().Query(Context::Background(),
                         "SELECT image_url FROM tool_images UNION SELECT image_url FROM project_images "
                         "UNION SELECT cover FROM courses UNION SELECT cover FROM projects "
                         "UNION SELECT avatar FROM users UNION SELECT face_photo FROM users");
  ASSERT_TRUE(rows) << rows.error().message;
  std::set<std::string> stored;
  for (const auto& row : *rows) {
    std::optional<std::string> path;
    ASSERT_TRUE(row.Scan(path));
    if (path && path->starts_with("/uploads/")) stored.insert(*path);
  }
  // Every image the demo file names is in those columns, and nothing else
  // under /uploads/images is.
  std::set<std::string> named = ImagePathsIn(sql);
  ASSERT_FALSE(named.empty());
  std::set<std::string> stored_images;
  for (const auto& path : stored) {
    if (path.starts_with("/uploads/images/")) stored_images.insert(path);
  }
  EXPECT_EQ(stored_images, named);

  for (const auto& path : named) {
    auto res = Get(path);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.Header("Content-Type"), "image/png") << path;
    EXPECT_EQ(res.body.substr(0, 8), "\x89PNG\r\n\x1a\n") << path;
  }
}

}  // namespace
}  // namespace lorvane::testing
