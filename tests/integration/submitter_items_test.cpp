// The submitter's own items over HTTP: the submissions and pending lists,
// and the status change with its ownership checks, the reserved "approved"
// state and the log row.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "support/submission_test.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// Fixture for the submitter's own items; its helpers seed rows, send status changes as a chosen
// user, and read tool rows and log rows back as pipe-joined text so the expectations compare plain
// strings.
class SubmitterItems : public lorvane::testing::SubmissionTest {
 protected:
  // alice (1) submitted tool 5 (pending) and tool 6 (approved, audited,
  // with a reason); bob (2) submitted tool 7. Project 3 (pending) is by
  // alice and bob; course 4 has alice as contributor.
  void Seed() {
    // Only bob is inserted here, as id 2, the second user that the status requests act as.
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(2, 'bob', 'bob', 'b@x.io', 'h', 'user', NOW(), NOW())");
    // Tool 6 carries an audit time and a reason, so later checks can see whether a change keeps
    // them. Tool 7 belongs to bob, so alice's change to it must be refused.
    Exec(
        "INSERT INTO tools (resource_id, resource_name, category, submitter_id, status, created_at, "
        "updated_at, audit_time, reject_reason) VALUES "
        "(5, 'vim', 'Editor', 1, 'pending', '2026-03-01 10:00:00', NOW(), NULL, NULL), "
        "(6, 'emacs', NULL, 1, 'approved', '2026-03-02 10:00:00', NOW(), '2026-03-05 12:00:00', 'old'), "
        "(7, 'nano', 'Editor', 2, 'pending', '2026-03-03 10:00:00', NOW(), NULL, NULL)");
    // Projects have no submitter column; ownership comes from project_authors below, which lets
    // both users act on project 3.
    Exec(
        "INSERT INTO projects (project_id, name, category, status, created_at, updated_at) VALUES "
        "(3, 'Lorvane', 'Web', 'pending', '2026-01-05 09:00:00', NOW())");
    Exec("INSERT INTO project_authors (project_id, user_id) VALUES (3, 1), (3, 2)");
    // The NULL semester is what the summit reply later shows as "".
    Exec(
        "INSERT INTO courses (course_id, name, semester, created_at, updated_at) VALUES "
        "(4, 'Compilers', NULL, '2026-02-01 08:00:00', NOW())");
    Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (4, 1)");
  }
  // Sends a PUT to /users/status/ plus path with a JSON content type. User 1 is signed as alice
  // and any other id as bob; the default acts as alice.
  test::HttpResponse Change(const std::string& path, const std::string& body, std::int64_t user = 1) {
    auto h = Auth(user, user == 1 ? "alice" : "bob");
    h.emplace_back("Content-Type", "application/json");
    return Send("PUT", "/users/status/" + path, body, h);
  }
  // For example, the untouched tool 5 reads "pending|NULL|NULL". It returns "" when no row has
  // that id.
  std::string ToolRow(int id) {
    auto t = Texts(
        "SELECT CONCAT_WS('|', status, COALESCE(audit_time, 'NULL'), COALESCE(reject_reason, 'NULL')) "
        "FROM tools WHERE resource_id = " +
        std::to_string(id));
    return t.empty() ? "" : t[0];
  }
  // Each entry reads type|id|old|new|operator, in insert order.
  std::vector<std::string> Logs() {
    return Texts(
        "SELECT CONCAT_WS('|', resource_type, resource_id, old_status, new_status, operator_id) FROM "
        "resource_status_logs ORDER BY id");
  }
};

// With nothing seeded, summit gives null for all three lists, while status gives teaches as an
// empty array. The two endpoints differ on an empty course list.
TEST_F(SubmitterItems, NothingSubmitted) {
  EXPECT_EQ(Get("/users/summit", Auth()).body,
            R"({"message":"success","resources":null,"teaches":null,"tools":null})");
  EXPECT_EQ(Get("/users/status", Auth()).body,
            R"({"message":"success","resources":null,"teaches":[],"tools":null})");
}

TEST_F(SubmitterItems, ListShapes) {
  Seed();
  auto summit = Json(Get("/users/summit", Auth()));
  // Newest submission comes first: tool 6 before tool 5. Bob's tool 7 is absent. The NULL category
  // comes out as "", and a NULL reason also comes out as "", while a NULL audit time stays null.
  EXPECT_EQ(
      boost::json::serialize(summit.at("tools")),
      R"([{"auditTime":"2026-03-05 12:00:00","catagory":"","rejectReason":"old","resourceId":6,)"
      R"("resourceName":"emacs","resourceType":"tool","status":"approved","submitTime":"2026-03-02 10:00:00"},)"
      R"({"auditTime":null,"catagory":"Editor","rejectReason":"","resourceId":5,"resourceName":"vim",)"
      R"("resourceType":"tool","status":"pending","submitTime":"2026-03-01 10:00:00"}])");
  EXPECT_EQ(boost::json::serialize(summit.at("teaches")),
            R"([{"resourceId":4,"resourceName":"Compilers","resourceType":"course","semester":"",)"
            R"("submitTime":"2026-02-01 08:00:00"}])");
  EXPECT_EQ(summit.at("resources").as_array().size(), 1u);
  EXPECT_EQ(summit.at("resources").as_array()[0].at("resourceType"), "project");

  // The pending list keeps only tool 5, because tool 6 is approved.
  auto status = Json(Get("/users/status", Auth()));
  EXPECT_EQ(status.at("tools").as_array().size(), 1u);
  EXPECT_EQ(status.at("tools").as_array()[0].at("resourceId"), 5);
  EXPECT_EQ(status.at("teaches"), boost::json::array{});
  // The co-authored project is listed for bob too; approved, it leaves the pending list.
  EXPECT_EQ(Json(Get("/users/status", Auth(2, "bob"))).at("resources").as_array().size(), 1u);
  // Once the project is approved, bob's pending list becomes null, while summit still lists the
  // project.
  Exec("UPDATE projects SET status = 'approved' WHERE project_id = 3");
  EXPECT_TRUE(Json(Get("/users/status", Auth(2, "bob"))).at("resources").is_null());
  EXPECT_EQ(Json(Get("/users/summit", Auth(2, "bob"))).at("resources").as_array().size(), 1u);
}

TEST_F(SubmitterItems, SubmitterChangesStatus) {
  Seed();
  // The extra "state" field is ignored; only "action" sets the new status.
  auto res = Change("tool/5/statu", R"({"action":"withdrawn","state":"x"})");
  ASSERT_EQ(res.status, 200) << res.body;
  auto change = Json(res).at("manipulate").as_object();
  // Here resourceId comes back as the string "5", unlike the number in the list replies.
  EXPECT_EQ(change.at("resourceId"), "5");
  EXPECT_EQ(change.at("resourceType"), "tool");
  EXPECT_EQ(change.at("newstatus"), "withdrawn");
  EXPECT_EQ(change.at("oldestatus"), "pending");
  EXPECT_EQ(change.at("operator"), "user");
  // 19 characters is the length of a "YYYY-MM-DD HH:MM:SS" timestamp.
  EXPECT_EQ(change.at("operateTime").as_string().size(), 19u);
  EXPECT_EQ(change.size(), 6u);
  EXPECT_EQ(ToolRow(5).substr(0, 10), "withdrawn|");
  EXPECT_NE(ToolRow(5).find("|NULL"), 10u);  // audit time stamped
  EXPECT_EQ(Logs(), std::vector<std::string>{"tool|5|pending|withdrawn|1"});

  // A project author may change it too; the stored reason stays.
  auto project = Change("project/3/statu", "{\"action\":\"draft\"}", 2);
  // The log row records bob (2) as the operator, not the submitter of anything.
  ASSERT_EQ(project.status, 200) << project.body;
  EXPECT_EQ(Texts("SELECT status FROM projects WHERE project_id = 3"), std::vector<std::string>{"draft"});
  EXPECT_EQ(Logs().back(), "project|3|pending|draft|2");
  // A form body binds as well.
  auto h = Auth();
  h.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // An already approved tool may be moved to another state by its submitter.
  EXPECT_EQ(Send("PUT", "/users/status/tool/6/statu", "action=archived", h).status, 200);
  EXPECT_EQ(ToolRow(6).substr(0, 9), "archived|");
  // The last four characters show that reject_reason "old" survived the change.
  EXPECT_EQ(ToolRow(6).substr(ToolRow(6).size() - 4), "|old");
}

TEST_F(SubmitterItems, Refusals) {
  Seed();
  // One refused request: the path, body and acting user, with the expected HTTP status and
  // message.
  struct Case {
    std::string path, body;
    std::int64_t user;
    int status;
    std::string message;
  };
  // Ownership, lookup and type failures answer 500, while a body that does not bind answers 400. A
  // missing action, an empty one and malformed JSON are all treated alike. An unknown tool id
  // reports not found, but an unknown project id reports unauthorized.
  const std::vector<Case> cases = {
      {"tool/7/statu", R"({"action":"withdrawn"})", 1, 500, "unauthorized: user is not the submitter"},
      {"tool/99/statu", R"({"action":"withdrawn"})", 1, 500, "resource not found"},
      {"project/99/statu", R"({"action":"withdrawn"})", 1, 500, "unauthorized: user is not the author"},
      {"course/4/statu", R"({"action":"withdrawn"})", 1, 500, "status update not supported for course"},
      {"tools/5/statu", R"({"action":"withdrawn"})", 1, 500, "invalid resource type"},
      {"tool/5/statu", R"({"state":"withdrawn"})", 1, 400, "Invalid request data"},
      {"tool/5/statu", R"({"action":""})", 1, 400, "Invalid request data"},
      {"tool/5/statu", "{broken", 1, 400, "Invalid request data"},
      // The database's comparison ignores letter case and trailing spaces.
      {"tool/5/statu", R"({"action":"approved"})", 1, 500, "only an administrator can approve an item"},
      {"tool/5/statu", R"({"action":"APPROVED"})", 1, 500, "only an administrator can approve an item"},
      {"tool/5/statu", R"({"action":"Approved  "})", 1, 500, "only an administrator can approve an item"},
      {"project/3/statu", R"({"action":"approved"})", 2, 500, "only an administrator can approve an item"},
  };
  // Streaming path and body identifies which case failed.
  for (const auto& c : cases) {
    auto res = Change(c.path, c.body, c.user);
    EXPECT_EQ(res.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(Json(res).at("message"), c.message.c_str()) << c.path << " " << c.body;
  }
  // Nothing changed: statuses, audit times and the log.
  EXPECT_EQ(ToolRow(5), "pending|NULL|NULL");
  // Bob's tool 7 is also unchanged, including its NULL audit time, so refusals touch no row.
  EXPECT_EQ(ToolRow(7), "pending|NULL|NULL");
  EXPECT_EQ(Texts("SELECT status FROM projects WHERE project_id = 3"), std::vector<std::string>{"pending"});
  EXPECT_TRUE(Logs().empty());
  // The pending tool stays out of the catalogue.
  EXPECT_EQ(Get("/tools/5").status, 404);
  // "status" instead of "statu" is no route.
  EXPECT_EQ(Change("tool/5/status", R"({"action":"withdrawn"})").status, 404);
}

}  // namespace
