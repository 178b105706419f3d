#include "repository/collection_list.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <ctime>
#include <optional>
#include <unordered_map>

#include "repository/catalogue.hpp"
#include "repository/counters.hpp"
#include "repository/json_lists.hpp"
#include "utils/log.hpp"

namespace lorvane::repository {

namespace {

using RecordMap = boost::json::object;

constexpr std::string_view kBookmarks =
    "SELECT c.resource_id, c.created_at FROM collections c WHERE c.user_id = ? AND c.resource_type = ? ORDER "
    "BY c.created_at DESC";

// The items of the whole list, one statement per kind of data. The first-row
// lists keep one row per item in the database (ROW_NUMBER), so a long tag
// list or a large image is not sent only to be dropped.
constexpr std::string_view kToolsByID =
    "SELECT resource_id, resource_name, category, description, views, collections, loves FROM tools WHERE "
    "resource_id IN ({})";
constexpr std::string_view kFirstTagOfTools =
    "SELECT tool_id, tag FROM (SELECT tool_id, tag, ROW_NUMBER() OVER (PARTITION BY tool_id ORDER BY id) AS "
    "n "
    "FROM tool_tags WHERE tool_id IN ({})) t WHERE n = 1";
constexpr std::string_view kFirstImageOfTools =
    "SELECT tool_id, image_url FROM (SELECT tool_id, image_url, ROW_NUMBER() OVER (PARTITION BY tool_id "
    "ORDER "
    "BY sort_order, id) AS n FROM tool_images WHERE tool_id IN ({})) t WHERE n = 1";
constexpr std::string_view kCoursesByID =
    "SELECT course_id, name, semester, description, cover, views, loves, collections FROM courses WHERE "
    "course_id IN ({})";
constexpr std::string_view kFirstTeacherOfCourses =
    "SELECT course_id, teacher_name FROM (SELECT course_id, teacher_name, ROW_NUMBER() OVER (PARTITION BY "
    "course_id ORDER BY id) AS n FROM course_teachers WHERE course_id IN ({})) t WHERE n = 1";
constexpr std::string_view kProjectsByID =
    "SELECT project_id, name, category, description, cover, views, loves, collections FROM projects WHERE "
    "project_id IN ({})";
constexpr std::string_view kFirstTechOfProjects =
    "SELECT project_id, tech FROM (SELECT project_id, tech, ROW_NUMBER() OVER (PARTITION BY project_id ORDER "
    "BY id) AS n FROM project_tech_stack WHERE project_id IN ({})) t WHERE n = 1";

constexpr std::string_view kDeleteBookmark =
    "DELETE FROM collections WHERE user_id = ? AND resource_type = ? AND resource_id = ?";
constexpr std::string_view kLowerTool =
    "UPDATE tools SET collections = GREATEST(collections - 1, 0) WHERE resource_id = ?";
constexpr std::string_view kLowerCourse =
    "UPDATE courses SET collections = GREATEST(collections - 1, 0) WHERE course_id = ?";
constexpr std::string_view kLowerProject =
    "UPDATE projects SET collections = GREATEST(collections - 1, 0) WHERE project_id = ?";

struct Bookmark {
  std::int64_t id = 0;
  DateTime created;
};

// An item's texts (in its statement's column order) and counters; all empty
// or zero for an item that is gone.
struct Item {
  std::vector<std::string> texts;
  std::int64_t counters[3] = {0, 0, 0};
};
using Items = std::unordered_map<std::int64_t, Item>;

// Reads rows of (id, n texts, 3 counters); a row that cannot be read is left
// out, so its item shows empty.
Result<Items> ReadItems(const Context& ctx, db::Conn& conn, std::string_view sql,
                        const std::vector<std::int64_t>& ids, std::size_t texts) {
  auto rows = UnlessCancelled(ctx, QueryByIDs(conn, sql, ids), db::Rows{});
  if (!rows) return rows.error();
  Items items;
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    Item item;
    if (!row.Scan(id)) continue;
    bool ok = true;
    for (std::size_t i = 0; i < texts && ok; ++i) {
      if (row.IsNull(1 + i)) {
        item.texts.emplace_back();
        continue;
      }
      auto text = std::get_if<std::string>(&row.At(1 + i));
      ok = text != nullptr;
      if (ok) item.texts.push_back(*text);
    }
    for (std::size_t i = 0; i < 3 && ok; ++i) {
      auto n = std::get_if<std::int64_t>(&row.At(1 + texts + i));
      ok = n != nullptr;
      if (ok) item.counters[i] = *n;
    }
    if (ok) items[id] = std::move(item);
  }
  return items;
}

std::string TextOf(const Items& items, std::int64_t id, std::size_t i) {
  auto it = items.find(id);
  return it == items.end() ? std::string() : it->second.texts[i];
}
std::int64_t CounterOf(const Items& items, std::int64_t id, std::size_t i) {
  auto it = items.find(id);
  return it == items.end() ? 0 : it->second.counters[i];
}

// A first-row list that could not be read gives every item none; the
// failure is passed to the caller to report per item.
struct FirstTexts {
  TextLists lists;
  std::optional<std::string> failure;
};
Result<FirstTexts> ReadFirst(const Context& ctx, db::Conn& conn, std::string_view sql,
                             const std::vector<std::int64_t>& ids) {
  FirstTexts out;
  auto lists = FirstTextByID(conn, sql, ids);
  if (lists) {
    out.lists = std::move(*lists);
  } else {
    if (ctx.Cancelled()) return lists.error();
    out.failure = lists.error().message;
  }
  return out;
}

std::string Show(const boost::json::value& v) { return boost::json::serialize(v); }

Result<std::vector<RecordMap>> BuildTools(const Context& ctx, db::Conn& conn,
                                          const std::vector<Bookmark>& marks,
                                          const std::vector<std::int64_t>& ids) {
  auto items = ReadItems(ctx, conn, kToolsByID, ids, 3);
  if (!items) return items.error();
  auto tags = ReadFirst(ctx, conn, kFirstTagOfTools, ids);
  if (!tags) return tags.error();
  auto images = ReadFirst(ctx, conn, kFirstImageOfTools, ids);
  if (!images) return images.error();
  std::vector<RecordMap> out;
  for (const auto& m : marks) {
    log::Debug(fmt::format("[DEBUG] Processing tool with ID={}, createdAt={}\n", m.id, DebugTime(m.created)));
    if (tags->failure) {
      log::Debug(fmt::format("[DEBUG] Failed to query tool tags for tool_id={}: {}\n", m.id, *tags->failure));
    }
    auto tag = ListOrEmpty(tags->lists, m.id);
    log::Debug(fmt::format("[DEBUG] Tool ID={}, tags={}\n", m.id, Show(tag)));
    auto name = TextOf(*items, m.id, 0), category = TextOf(*items, m.id, 1),
         description = TextOf(*items, m.id, 2);
    RecordMap r;
    r["resourceId"] = m.id;
    r["resourceType"] = "tool";
    r["resourceName"] = name;
    r["name"] = name;
    r["introduce"] = description;
    r["description"] = description;
    r["catagory"] = category;
    r["category"] = category;
    r["tags"] = std::move(tag);
    r["image"] = ListOrEmpty(images->lists, m.id);
    r["views"] = CounterOf(*items, m.id, 0);
    r["collections"] = CounterOf(*items, m.id, 1);
    r["loves"] = CounterOf(*items, m.id, 2);
    r["created_at"] = FormatDateTime(m.created);
    log::Debug(fmt::format("[DEBUG] Tool item: {}\n", Show(r)));
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::vector<RecordMap>> BuildCourses(const Context& ctx, db::Conn& conn,
                                            const std::vector<Bookmark>& marks,
                                            const std::vector<std::int64_t>& ids) {
  auto items = ReadItems(ctx, conn, kCoursesByID, ids, 4);
  if (!items) return items.error();
  auto teachers = ReadFirst(ctx, conn, kFirstTeacherOfCourses, ids);
  if (!teachers) return teachers.error();
  std::vector<RecordMap> out;
  for (const auto& m : marks) {
    log::Debug(
        fmt::format("[DEBUG] Processing course with ID={}, createdAt={}\n", m.id, DebugTime(m.created)));
    if (teachers->failure) {
      log::Debug(fmt::format("[DEBUG] Failed to query course teachers for course_id={}: {}\n", m.id,
                             *teachers->failure));
    }
    auto teacher = ListOrEmpty(teachers->lists, m.id);
    log::Debug(fmt::format("[DEBUG] Course ID={}, teachers={}\n", m.id, Show(teacher)));
    auto name = TextOf(*items, m.id, 0), description = TextOf(*items, m.id, 2);
    RecordMap r;
    r["resourceId"] = m.id;
    r["resourceType"] = "course";
    r["resourceName"] = name;
    r["name"] = name;
    r["courseName"] = name;
    r["introduce"] = description;
    r["description"] = description;
    r["semester"] = TextOf(*items, m.id, 1);
    r["cover"] = TextOf(*items, m.id, 3);
    r["teacher"] = std::move(teacher);
    r["views"] = CounterOf(*items, m.id, 0);
    r["loves"] = CounterOf(*items, m.id, 1);
    r["collections"] = CounterOf(*items, m.id, 2);
    r["created_at"] = FormatDateTime(m.created);
    log::Debug(fmt::format("[DEBUG] Course item: {}\n", Show(r)));
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::vector<RecordMap>> BuildProjects(const Context& ctx, db::Conn& conn,
                                             const std::vector<Bookmark>& marks,
                                             const std::vector<std::int64_t>& ids) {
  auto items = ReadItems(ctx, conn, kProjectsByID, ids, 4);
  if (!items) return items.error();
  auto tech = ReadFirst(ctx, conn, kFirstTechOfProjects, ids);
  if (!tech) return tech.error();
  std::vector<RecordMap> out;
  for (const auto& m : marks) {
    log::Debug(
        fmt::format("[DEBUG] Processing project with ID={}, createdAt={}\n", m.id, DebugTime(m.created)));
    if (tech->failure) {
      log::Debug(fmt::format("[DEBUG] Failed to query project tech stack for project_id={}: {}\n", m.id,
                             *tech->failure));
    }
    auto stack = ListOrEmpty(tech->lists, m.id);
    log::Debug(fmt::format("[DEBUG] Project ID={}, techStack={}\n", m.id, Show(stack)));
    auto name = TextOf(*items, m.id, 0), category = TextOf(*items, m.id, 1),
         description = TextOf(*items, m.id, 2), cover = TextOf(*items, m.id, 3);
    RecordMap r;
    r["resourceId"] = m.id;
    r["resourceType"] = "project";
    r["resourceName"] = name;
    r["name"] = name;
    r["projectName"] = name;
    r["introduce"] = description;
    r["description"] = description;
    r["catagory"] = category;
    r["category"] = category;
    r["techStack"] = stack;
    r["technologies"] = std::move(stack);
    r["coverImage"] = cover;
    r["cover"] = cover;
    r["image"] = cover.empty() ? boost::json::array{} : boost::json::array{boost::json::value(cover)};
    r["views"] = CounterOf(*items, m.id, 0);
    r["loves"] = CounterOf(*items, m.id, 1);
    r["collections"] = CounterOf(*items, m.id, 2);
    r["created_at"] = FormatDateTime(m.created);
    log::Debug(fmt::format("[DEBUG] Project item: {}\n", Show(r)));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::string DebugTime(const DateTime& t) {
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  local.tm_isdst = -1;
  std::time_t at = std::mktime(&local);
  std::tm zone{};
  if (at == static_cast<std::time_t>(-1) || localtime_r(&at, &zone) == nullptr) {
    return FormatDateTime(t);
  }
  long offset = zone.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{} {}{:02}{:02} {}", FormatDateTime(t), sign, offset / 60, offset % 60,
                     zone.tm_zone ? zone.tm_zone : "");
}

Result<std::vector<RecordMap>> CollectionsOf(db::Database& db, const Context& ctx, std::int64_t user_id,
                                             std::string_view kind) {
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap("failed to query collections", conn.error());
  auto rows = conn->Query(kBookmarks, {user_id, kind});
  if (!rows) return wrap("failed to query collections", rows.error());
  std::vector<Bookmark> marks;
  std::vector<std::int64_t> ids;
  for (const auto& row : *rows) {
    Bookmark m;
    if (auto scanned = row.Scan(m.id, m.created); !scanned) {
      log::Debug(fmt::format("[DEBUG] Failed to scan collection row: {}\n", scanned.error().message));
      continue;
    }
    marks.push_back(m);
    ids.push_back(m.id);
  }
  if (marks.empty()) return std::vector<RecordMap>{};
  if (kind == "tool") return BuildTools(ctx, *conn, marks, ids);
  if (kind == "course") return BuildCourses(ctx, *conn, marks, ids);
  if (kind == "project") return BuildProjects(ctx, *conn, marks, ids);
  return std::vector<RecordMap>{};
}

Result<void> RemoveCollection(db::Database& db, const Context& ctx, std::int64_t user_id,
                              std::string_view kind, std::int64_t item_id) {
  std::string_view lower;
  if (kind == "tool") lower = kLowerTool;
  if (kind == "course") lower = kLowerCourse;
  if (kind == "project") lower = kLowerProject;
  auto removed = RemoveAndLower(db, ctx, kDeleteBookmark, {user_id, kind, item_id}, lower, {item_id},
                                "failed to delete collection", "failed to lower the collection count");
  if (!removed) return removed.error();
  return {};
}

}  // namespace lorvane::repository
