#include "repository/moderation.hpp"

#include <optional>
#include <string>

#include "repository/catalogue.hpp"
#include "repository/json_lists.hpp"

namespace lorvane::repository {

namespace {

using RecordMap = boost::json::object;

// Every ordering ends with the item's id, so that items created in the same
// second keep one order and offset pages neither repeat nor skip one.
constexpr std::string_view kPendingTools =
    "SELECT t.resource_id, t.resource_name, t.resource_link, t.description, t.category, t.created_at, "
    "u.username FROM tools t LEFT JOIN users u ON t.submitter_id = u.id WHERE t.status = 'pending' "
    "ORDER BY t.created_at DESC, t.resource_id DESC LIMIT ? OFFSET ?";
constexpr std::string_view kTagsOfTools =
    "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({}) ORDER BY tool_id, id";

// One row per contributor whose account exists; a course whose contributors
// are all gone still gets one row, without a name.
constexpr std::string_view kPendingCourses =
    "SELECT c.course_id, c.name, c.created_at, u.username FROM courses c LEFT JOIN users u ON EXISTS "
    "(SELECT 1 FROM course_contributors cc WHERE cc.course_id = c.course_id AND cc.user_id = u.id LIMIT 1) "
    "WHERE c.course_id IN (SELECT DISTINCT course_id FROM course_contributors) "
    "ORDER BY c.created_at DESC, c.course_id DESC, u.id LIMIT ? OFFSET ?";
constexpr std::string_view kFirstCategoryOfCourses =
    "SELECT course_id, category FROM course_categories WHERE course_id IN ({}) ORDER BY course_id, id";

constexpr std::string_view kPendingProjects =
    "SELECT p.project_id, p.name, p.description, p.category, p.github_url, p.status, p.created_at, "
    "p.audit_time, p.reject_reason, (SELECT u.username FROM project_authors pa2 JOIN users u ON "
    "pa2.user_id = u.id WHERE pa2.project_id = p.project_id ORDER BY pa2.user_id LIMIT 1) as username "
    "FROM projects p WHERE p.status = 'pending' ORDER BY p.created_at DESC, p.project_id DESC LIMIT ? "
    "OFFSET ?";
constexpr std::string_view kTechOfProjects =
    "SELECT project_id, tech FROM project_tech_stack WHERE project_id IN ({}) ORDER BY project_id, id";

constexpr std::string_view kUpdateTool = "UPDATE tools SET status = ?, audit_time = NOW()";
constexpr std::string_view kUpdateProject = "UPDATE projects SET status = ?, audit_time = NOW()";
constexpr std::string_view kUpdateCourse = "UPDATE courses SET status = ?, audit_time = NOW()";
constexpr std::string_view kSetReason = ", reject_reason = ?";

constexpr std::string_view kCourseHasColumn =
    "SELECT COUNT(*) > 0 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
    "'courses' AND COLUMN_NAME = ?";
constexpr std::string_view kLastCourseStatus =
    "SELECT new_status FROM resource_status_logs WHERE resource_type = 'course' AND resource_id = ? "
    "ORDER BY operate_time DESC, id DESC LIMIT 1";
constexpr std::string_view kLogCourseStatus =
    "INSERT INTO resource_status_logs (resource_type, resource_id, old_status, new_status, operator_id, "
    "operate_time, reject_reason) VALUES ('course', ?, ?, ?, 0, NOW(), ?)";

void SetAll(RecordMap& m, std::initializer_list<std::string_view> keys, const boost::json::value& v) {
  for (auto key : keys) m[key] = v;
}

void SetTimes(RecordMap& m, const DateTime& created) {
  SetAll(m, {"created_at", "created"}, boost::json::value(QueueTime(created)));
  m["submitDate"] = FormatDateTime(created);
}

void SetUploader(RecordMap& m, const std::optional<std::string>& name) {
  SetAll(m, {"uploader", "submitor", "author", "owner"}, boost::json::value(name.value_or("")));
}

// A failed statement counts as "no", as the column may simply be unreadable.
bool CourseHasColumn(db::Conn& conn, std::string_view column) {
  auto row = conn.QueryRow(kCourseHasColumn, {column});
  if (!row || !*row) return false;
  bool has = false;
  return (*row)->Scan(has) && has;
}

Result<void> UpdateStatus(db::Database& db, const Context& ctx, std::string_view update,
                          std::string_view where, std::string_view id, std::string_view status,
                          std::string_view reason) {
  std::string sql(update);
  db::Params params{status};
  if (!reason.empty()) {
    sql += kSetReason;
    params.emplace_back(reason);
  }
  sql += where;
  params.emplace_back(id);
  auto res = db.Exec(ctx, sql, params);
  if (!res) return res.error();
  return {};
}

std::vector<std::int64_t> IdsOf(const std::vector<RecordMap>& entries) {
  std::vector<std::int64_t> ids;
  ids.reserve(entries.size());
  for (const auto& e : entries) ids.push_back(e.at("id").as_int64());
  return ids;
}

}  // namespace

std::string QueueTime(const DateTime& t) {
  auto text = FormatDateTime(t);
  text[10] = 'T';
  return text + "Z";
}

Result<std::vector<RecordMap>> PendingTools(db::Database& db, const Context& ctx, std::int64_t offset,
                                            std::int64_t limit) {
  if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query pending tools", ok.error());
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap("failed to query pending tools", conn.error());
  auto rows = conn->Query(kPendingTools, {limit, offset});
  if (!rows) return wrap("failed to query pending tools", rows.error());
  std::vector<RecordMap> entries;
  entries.reserve(rows->size());
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> name, link, description, category, username;
    DateTime created;
    if (auto scanned = row.Scan(id, name, link, description, category, created, username); !scanned) {
      return wrap("failed to scan tool", scanned.error());
    }
    RecordMap m;
    SetAll(m, {"id", "resourceId", "reourceId"}, id);
    SetAll(m, {"name", "resourcename", "title"}, boost::json::value(name.value_or("")));
    SetAll(m, {"url", "link"}, boost::json::value(link.value_or("")));
    SetAll(m, {"desc", "description"}, boost::json::value(description.value_or("")));
    SetAll(m, {"category", "catagory"}, boost::json::value(category.value_or("")));
    SetUploader(m, username);
    SetTimes(m, created);
    m["status"] = "pending";
    entries.push_back(std::move(m));
  }
  if (entries.empty()) return entries;
  // A failed tag read leaves every entry's tags null, as no tags would.
  auto tags = UnlessCancelled(ctx, TextListsByID(*conn, kTagsOfTools, IdsOf(entries)), {});
  if (!tags) return tags.error();
  for (auto& e : entries) e["tags"] = ListOrNull(*tags, e.at("id").as_int64());
  return entries;
}

Result<std::vector<RecordMap>> PendingCourses(db::Database& db, const Context& ctx, std::int64_t offset,
                                              std::int64_t limit) {
  if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query pending courses", ok.error());
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap("failed to query pending courses", conn.error());
  auto rows = conn->Query(kPendingCourses, {limit, offset});
  if (!rows) return wrap("failed to query pending courses", rows.error());
  std::vector<RecordMap> entries;
  entries.reserve(rows->size());
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> name, username;
    DateTime created;
    if (!row.Scan(id, name, created, username)) continue;
    RecordMap m;
    SetAll(m, {"id", "resourceId", "reourceId", "courseId"}, id);
    SetAll(m, {"courseName", "name", "title", "resourcename"}, boost::json::value(name.value_or("")));
    m["type"] = "doc";
    m["link"] = "";
    m["description"] = "";
    SetUploader(m, username);
    SetTimes(m, created);
    entries.push_back(std::move(m));
  }
  if (entries.empty()) return entries;
  auto categories = UnlessCancelled(ctx, FirstTextByID(*conn, kFirstCategoryOfCourses, IdsOf(entries)), {});
  if (!categories) return categories.error();
  for (auto& e : entries) {
    auto found = categories->find(e.at("id").as_int64());
    std::string category = found == categories->end() ? "" : found->second.front();
    SetAll(e, {"category", "catagory"}, boost::json::value(category));
  }
  return entries;
}

Result<std::vector<RecordMap>> PendingProjects(db::Database& db, const Context& ctx, std::int64_t offset,
                                               std::int64_t limit) {
  if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query pending projects", ok.error());
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap("failed to query pending projects", conn.error());
  auto rows = conn->Query(kPendingProjects, {limit, offset});
  if (!rows) return wrap("failed to query pending projects", rows.error());
  std::vector<RecordMap> entries;
  entries.reserve(rows->size());
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> name, description, category, github, status, reason, username;
    DateTime created;
    std::optional<DateTime> audited;
    if (!row.Scan(id, name, description, category, github, status, created, audited, reason, username)) {
      continue;
    }
    RecordMap m;
    SetAll(m, {"id", "resourceId", "_id", "reourceId"}, id);
    SetAll(m, {"name", "title", "resourcename"}, boost::json::value(name.value_or("")));
    m["githubUrl"] = github.value_or("");
    m["demoUrl"] = "";
    m["description"] = description.value_or("");
    SetAll(m, {"category", "catagory"}, boost::json::value(category.value_or("")));
    SetUploader(m, username);
    m["status"] = status.value_or("");
    SetTimes(m, created);
    m["auditTime"] = audited ? boost::json::value(FormatDateTime(*audited)) : boost::json::value(nullptr);
    m["rejectReason"] = reason.value_or("");
    entries.push_back(std::move(m));
  }
  if (entries.empty()) return entries;
  auto tech = UnlessCancelled(ctx, TextListsByID(*conn, kTechOfProjects, IdsOf(entries)), {});
  if (!tech) return tech.error();
  for (auto& e : entries) {
    auto list = ListOrNull(*tech, e.at("id").as_int64());
    e["technologies"] = list;
    e["tags"] = std::move(list);
  }
  return entries;
}

Result<void> UpdateToolStatus(db::Database& db, const Context& ctx, std::string_view tool_id,
                              std::string_view status, std::string_view reason) {
  return UpdateStatus(db, ctx, kUpdateTool, " WHERE resource_id = ?", tool_id, status, reason);
}

Result<void> UpdateProjectStatus(db::Database& db, const Context& ctx, std::string_view project_id,
                                 std::string_view status, std::string_view reason) {
  return UpdateStatus(db, ctx, kUpdateProject, " WHERE project_id = ?", project_id, status, reason);
}

// The steps are separate statements on one connection: the column questions
// let the table go without moderation columns, and the log is written either way.
Result<void> UpdateCourseStatus(db::Database& db, const Context& ctx, std::string_view course_id,
                                std::string_view status, std::string_view reason) {
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap("failed to update course status", conn.error());
  if (CourseHasColumn(*conn, "status")) {
    std::string sql(kUpdateCourse);
    db::Params params{status};
    if (!reason.empty() && CourseHasColumn(*conn, "reject_reason")) {
      sql += kSetReason;
      params.emplace_back(reason);
    }
    sql += " WHERE course_id = ?";
    params.emplace_back(course_id);
    if (auto res = conn->Exec(sql, params); !res) return wrap("failed to update course status", res.error());
  }
  std::string previous = "pending";
  if (auto row = conn->QueryRow(kLastCourseStatus, {course_id}); row && *row) {
    std::optional<std::string> last;
    if ((*row)->Scan(last) && last) previous = *last;
  }
  if (auto res = conn->Exec(kLogCourseStatus, {course_id, previous, status, reason}); !res) {
    return wrap("failed to log status change", res.error());
  }
  return {};
}

}  // namespace lorvane::repository
