// Project upload and update over HTTP: the rows of one transaction, the
// author check, and the replacement of the tech stack and the images.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "support/pattern.hpp"
#include "support/submission_test.hpp"

using namespace lorvane;
using lorvane::testing::Json;
using lorvane::testing::JsonArray;
using lorvane::testing::LargeLists;
using lorvane::testing::MatchesWhole;

namespace {

class ProjectUpload : public lorvane::testing::SubmissionTest {
 protected:
  // Project 1 by alice, with a tech stack and two images.
  void Seed(const std::string& status) {
    // created_at and updated_at start equal, so updated_at > created_at later shows that an update
    // touched the row. The cover is empty, which makes it an empty field in ProjectRow.
    Exec(
        "INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, "
        "cover, status, created_at, updated_at) VALUES (1, 'project', 'Old', 'old d', 'old detail', "
        "'https://g/old', 'Web', '', ?, '2026-01-01 10:00:00', '2026-01-01 10:00:00')",
        {status});
    Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (1, 'Go'), (1, 'SQL')");
    Exec(
        "INSERT INTO project_images (project_id, image_url, sort_order) VALUES (1, '/a.png', 0), (1, "
        "'/b.png', 1)");
    // This row alone makes alice (user 1) an author of project 1.
    Exec("INSERT INTO project_authors (project_id, user_id) VALUES (1, 1)");
  }
  std::string ProjectRow() {
    // The last field is 1 while audit_time is NULL. IS NULL never yields NULL, so CONCAT_WS never
    // drops that field.
    auto rows = Texts(
        "SELECT CONCAT_WS('|', name, description, detail, github_url, category, status, cover, "
        "audit_time IS NULL) FROM projects WHERE project_id = 1");
    return rows.empty() ? "" : rows.front();
  }
  test::HttpResponse Update(const std::string& id, const std::string& json, std::int64_t user = 1) {
    // User 1 gets a token naming alice, and any other id gets one naming mallory.
    auto headers = Auth(user, user == 1 ? "alice" : "mallory");
    headers.emplace_back("Content-Type", "application/json");
    return Send("PUT", "/projects/" + id, json, headers);
  }
};

// Project text fields without braces, so each test can append its own lists. The category key must
// be catagory as written here: RefusedBodiesWriteNothing shows that "category" is refused.
const char* kNewTexts =
    R"("name":"New","description":"new d","detail":"new detail","github":"https://g/new","catagory":"Tools")";

TEST_F(ProjectUpload, StoresThePendingProjectWithItsListsAsSent) {
  auto res =
      PostJson("/projects/upload", R"({"name":"Lorvane","description":"catalogue","detail":"C++ back end",
      "github":"https://g/lorvane","techStack":["C++","CMake"],"catagory":"Web",
      "images":["data:image/png;base64,aGVsbG8=","/uploads/p.png"]})",
               Auth());
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = Json(res);
  EXPECT_EQ(body.at("message"), "Project uploaded successfully");
  const auto& data = body.at("data").as_object();
  // Checking the key count guards against extra fields, not only against missing ones.
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(data.at("auditStatus"), "pending");
  EXPECT_TRUE(data.at("auditTime").is_null());
  EXPECT_TRUE(data.at("rejectReason").is_null());
  EXPECT_EQ(data.at("resource"), "https://g/lorvane");
  EXPECT_EQ(data.at("resourceId"), 1);
  // The answer says "resource", while the stored resource_type is "project" (checked below).
  EXPECT_EQ(data.at("resourceType"), "resource");
  EXPECT_EQ(data.at("submitor"), "alice");
  EXPECT_TRUE(MatchesWhole(std::string(data.at("submitTime").as_string()),
                           "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

  // The cover is empty, and the trailing 1 means no audit time yet.
  EXPECT_EQ(ProjectRow(), "Lorvane|catalogue|C++ back end|https://g/lorvane|Web|pending||1");
  EXPECT_EQ(Texts("SELECT resource_type FROM projects"), std::vector<std::string>{"project"});
  EXPECT_EQ(Texts("SELECT tech FROM project_tech_stack WHERE project_id = 1 ORDER BY id"),
            (std::vector<std::string>{"C++", "CMake"}));
  // Images are stored as sent: no normalisation.
  EXPECT_EQ(Texts("SELECT CONCAT(sort_order, ' ', image_url) FROM project_images ORDER BY id"),
            (std::vector<std::string>{"0 data:image/png;base64,aGVsbG8=", "1 /uploads/p.png"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_authors WHERE project_id = 1 AND user_id = 1"), 1);
  // A pending project is not public, so its page answers 404.
  EXPECT_EQ(Get("/projects/1").status, 404);  // pending: not public
}

TEST_F(ProjectUpload, WithoutGithubTheResourceIsEmpty) {
  auto res =
      PostJson("/projects/upload",
               R"({"name":"a","description":"d","detail":"dd","techStack":[],"catagory":"c"})", Auth(4, "x"));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Json(res).at("data").at("resource"), "");
  EXPECT_EQ(Json(res).at("data").at("submitor"), "");
  // An empty techStack and absent images write no list rows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_tech_stack") + Count("SELECT COUNT(*) FROM project_images"),
            0);
}

TEST_F(ProjectUpload, RefusedBodiesWriteNothing) {
  // Refused in order: the key "category" instead of catagory, a missing techStack, an empty
  // description, and images that is not an array.
  for (const char* body :
       {R"({"name":"a","description":"d","detail":"dd","techStack":["x"],"category":"c"})",
        R"({"name":"a","description":"d","detail":"dd","catagory":"c"})",
        R"({"name":"a","description":"","detail":"dd","techStack":["x"],"catagory":"c"})",
        R"({"name":"a","description":"d","detail":"dd","techStack":["x"],"catagory":"c","images":"x"})"}) {
    auto res = PostJson("/projects/upload", body, Auth());
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(res.body, R"({"message":"Invalid request data","data":null})");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 0);
  // Without a token the answer is 401, before the body would be refused as invalid.
  EXPECT_EQ(PostJson("/projects/upload", "{}").status, 401);
}

TEST_F(ProjectUpload, OnlyAnAuthorMayUpdate) {
  Seed("approved");
  const std::string body = std::string("{") + kNewTexts + R"(,"techStack":["Rust"]})";
  // A non-author of an existing project and an author of a missing project get the same 500
  // message, so a missing project is not told apart.
  for (const auto& [id, user] : {std::pair<std::string, std::int64_t>{"1", 2}, {"99", 1}}) {
    auto res = Update(id, body, user);
    EXPECT_EQ(res.status, 500) << id;
    EXPECT_EQ(res.body, R"({"message":"unauthorized: user is not the author of this project","data":null})");
  }
  // A non-numeric id is refused before the author check.
  EXPECT_EQ(Update("abc", body).body, R"({"message":"Invalid resource ID","data":null})");
  EXPECT_EQ(ProjectRow(), "Old|old d|old detail|https://g/old|Web|approved||1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_tech_stack"), 2);
  // Even the author is refused with 400 when required fields are missing.
  EXPECT_EQ(Update("1", R"({"name":"x"})").status, 400);
}

TEST_F(ProjectUpload, UpdatingAPendingProjectAnswersNullData) {
  Seed("pending");
  // An empty techStack and no images replace the old lists with nothing.
  auto res = Update("1", std::string("{") + kNewTexts + R"(,"techStack":[]})");
  ASSERT_EQ(res.status, 200) << res.body;
  // A pending project answers null data; an approved one answers its detail (next test).
  EXPECT_EQ(res.body, R"({"data":null,"message":"Project updated successfully"})");
  EXPECT_EQ(ProjectRow(), "New|new d|new detail|https://g/new|Tools|pending||1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects WHERE updated_at > created_at"), 1);
  // An empty tech stack and no images leave neither.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_tech_stack"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_images"), 0);
}

TEST_F(ProjectUpload, UpdatingAnApprovedProjectAnswersItsDetail) {
  Seed("approved");
  auto res =
      Update("1", std::string("{") + kNewTexts + R"(,"techStack":["Rust","Wasm"],"images":["/c.png"]})");
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = Json(res);
  EXPECT_EQ(body.at("message"), "Project updated successfully");
  const auto& data = body.at("data");
  ASSERT_TRUE(data.is_object()) << res.body;
  EXPECT_EQ(data.at("projectId"), 1);
  EXPECT_EQ(data.at("name"), "New");
  EXPECT_EQ(data.at("catagory"), "Tools");
  EXPECT_EQ(boost::json::serialize(data.at("techStack")), R"(["Rust","Wasm"])");
  EXPECT_EQ(boost::json::serialize(data.at("images")), R"(["/c.png"])");
  EXPECT_EQ(ProjectRow(), "New|new d|new detail|https://g/new|Tools|approved||1");
  // The old two images are replaced, and sort_order restarts at 0 for the new list.
  EXPECT_EQ(Texts("SELECT CONCAT(sort_order, ' ', image_url) FROM project_images"),
            std::vector<std::string>{"0 /c.png"});
}

// Tech stacks and image lists larger than one insert statement, on upload and
// on update: every row the server takes is stored, in list order, images at
// their places in the list, and only the refused rows are missing. Image
// columns take any length, so images run only through the other cases.
TEST_F(ProjectUpload, LargeListsKeepEveryRowTheServerTakes) {
  // Without strict mode an over-long technology would not be refused, so the expected stored rows
  // would be wrong.
  ASSERT_TRUE(StrictMode()) << "a too-long technology is refused only in strict mode";
  for (bool update : {false, true}) {
    for (const auto& list : LargeLists()) {
      SCOPED_TRACE(std::string(update ? "update: " : "upload: ") + list.what);
      // The unique-key variant makes duplicate entries refused rows; the image key covers a prefix
      // of image_url.
      if (list.unique_key) {
        AddUniqueKey("project_tech_stack", "project_id, tech");
        AddUniqueKey("project_images", "project_id, image_url(191)");
      }
      // Images are sent only for lists without too-long entries.
      bool images = list.too_long.empty();
      std::string body = std::string("{") + kNewTexts + R"(,"techStack":)" + JsonArray(list.Values("tech")) +
                         (images ? R"(,"images":)" + JsonArray(list.Values("/img")) : "") + "}";
      std::string id = "1";
      // All four tables are cleared and project 1 is reseeded, so each list replaces the old Go
      // and SQL stack; none of them may remain among the stored rows.
      if (update) {
        for (const char* table : {"projects", "project_tech_stack", "project_images", "project_authors"}) {
          Exec(std::string("DELETE FROM ") + table);
        }
        Seed("pending");
        auto res = Update(id, body);
        ASSERT_EQ(res.status, 200) << res.body;
      } else {
        auto res = PostJson("/projects/upload", body, Auth());
        ASSERT_EQ(res.status, 200) << res.body;
        // An upload gets a new id, which is taken from the answer.
        id = std::to_string(Json(res).at("data").at("resourceId").as_int64());
      }
      EXPECT_EQ(Texts("SELECT tech FROM project_tech_stack WHERE project_id = " + id + " ORDER BY id"),
                list.Stored("tech"));
      EXPECT_EQ(Texts("SELECT CONCAT(sort_order, ' ', image_url) FROM project_images WHERE project_id = " +
                      id + " ORDER BY id"),
                images ? list.Stored("/img", true) : std::vector<std::string>{});
      // The fixture's teardown runs by hand between lists, so each iteration ends as a whole test
      // would; gtest calls it once more after the test.
      TearDown();
    }
  }
}

// The upload's case is in kinds_test.cpp, with the other kinds' submissions.
TEST_F(ProjectUpload, AnUpdateWhoseStatementCannotBePreparedChangesNothing) {
  Seed("pending");
  // Any statement on project_images now fails, while the other tables stay reachable.
  HideTable("project_images");
  auto res = Update("1", std::string("{") + kNewTexts + R"(,"techStack":["Rust"],"images":["/c.png"]})");
  EXPECT_EQ(res.status, 500);
  // The update's first statement on the hidden table is the delete of the
  // old images.
  EXPECT_TRUE(Json(res).at("message").as_string().starts_with("failed to delete images: ")) << res.body;
  // Neither the texts nor the tech stack changed, so nothing of the failed update stays.
  EXPECT_EQ(ProjectRow(), "Old|old d|old detail|https://g/old|Web|pending||1");
  EXPECT_EQ(Texts("SELECT tech FROM project_tech_stack ORDER BY id"),
            (std::vector<std::string>{"Go", "SQL"}));
}

// An old list that cannot be deleted fails the update and writes nothing:
// neither the new texts nor a mix of the old and the new lists.
TEST_F(ProjectUpload, AFailedDeleteOfAnOldListRollsTheUpdateBack) {
  struct Case {
    const char* table;
    const char* message;
  };
  for (const auto& c : {Case{"project_tech_stack", "failed to delete tech stack: refused"},
                        Case{"project_images", "failed to delete images: refused"}}) {
    SCOPED_TRACE(c.table);
    // Each case starts again from exactly one seeded approved project.
    for (const char* table : {"projects", "project_tech_stack", "project_images", "project_authors"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    Seed("approved");
    // The trigger makes every delete on the chosen table fail with the text "refused", which the
    // server appends to its own prefix.
    Exec(std::string("CREATE TRIGGER refuse_delete BEFORE DELETE ON ") + c.table +
         " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    auto res = Update("1", std::string("{") + kNewTexts + R"(,"techStack":["Rust"],"images":["/c.png"]})");
    // Dropped right after the request, so the checks below and the next case can delete freely.
    // The trigger's name is reused in every case.
    Exec("DROP TRIGGER refuse_delete");
    EXPECT_EQ(res.status, 500);
    EXPECT_TRUE(Json(res).at("message").as_string().starts_with(c.message)) << res.body;
    // Whichever delete fails, the texts and both old lists come back whole.
    EXPECT_EQ(ProjectRow(), "Old|old d|old detail|https://g/old|Web|approved||1");
    EXPECT_EQ(Texts("SELECT tech FROM project_tech_stack ORDER BY id"),
              (std::vector<std::string>{"Go", "SQL"}));
    EXPECT_EQ(Texts("SELECT CONCAT(sort_order, ' ', image_url) FROM project_images ORDER BY id"),
              (std::vector<std::string>{"0 /a.png", "1 /b.png"}));
  }
}

}  // namespace
