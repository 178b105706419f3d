#include "repository/course_repository.hpp"

#include <boost/json/array.hpp>
#include <optional>
#include <utility>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"
#include "repository/submission.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kSelectCourses =
    "SELECT c.course_id, c.resource_type, c.name, c.semester, c.credit, c.cover, c.views, c.loves, "
    "c.collections, c.created_at FROM courses c WHERE 1=1";

constexpr std::string_view kSortMostMaterial = "最多资料";

// The lists of a whole page, one statement each. Rows of one course come in
// insertion order (the surrogate id), so a course's first teacher and first
// category are those with the lowest row id, as in the detail's lists.
constexpr std::string_view kTeachersOfCourses =
    "SELECT course_id, teacher_name FROM course_teachers WHERE course_id IN ({}) ORDER BY course_id, id";
constexpr std::string_view kCategoriesOfCourses =
    "SELECT course_id, category FROM course_categories WHERE course_id IN ({}) ORDER BY course_id, id";
constexpr std::string_view kWebCounts =
    "SELECT course_id, COUNT(*) FROM course_resources_web WHERE course_id IN ({}) GROUP BY course_id";
constexpr std::string_view kUploadCounts =
    "SELECT course_id, COUNT(*) FROM course_resources_upload WHERE course_id IN ({}) GROUP BY course_id";

constexpr std::string_view kCourseByID =
    "SELECT course_id, resource_type, name, semester, credit, cover, views, loves, collections, "
    "COALESCE(description, '') as description, created_at FROM courses WHERE course_id = ?";
constexpr std::string_view kCategoriesOfCourse =
    "SELECT category FROM course_categories WHERE course_id = ? ORDER BY id";
constexpr std::string_view kTeachersOfCourse =
    "SELECT teacher_name FROM course_teachers WHERE course_id = ? ORDER BY id";
constexpr std::string_view kContributorsOfCourse =
    "SELECT u.username FROM course_contributors cc JOIN users u ON cc.user_id = u.id WHERE cc.course_id = ? "
    "ORDER BY cc.user_id";
constexpr std::string_view kCommentCount =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'course' AND resource_id = ? AND deleted_at IS NULL";
// The resource id last: rows added in the same second keep their order.
constexpr std::string_view kWebOfCourse =
    "SELECT resource_id, resource_intro, resource_url FROM course_resources_web WHERE course_id = ? "
    "ORDER BY sort_order ASC, created_at ASC, resource_id ASC";
constexpr std::string_view kUploadsOfCourse =
    "SELECT resource_id, resource_intro, resource_upload FROM course_resources_upload WHERE course_id = ? "
    "ORDER BY sort_order ASC, created_at ASC, resource_id ASC";
constexpr std::string_view kUserLikeCount =
    "SELECT COUNT(*) FROM likes WHERE user_id = ? AND resource_type = 'course' AND resource_id = ?";
constexpr std::string_view kUserCollectCount =
    "SELECT COUNT(*) FROM collections WHERE user_id = ? AND resource_type = 'course' AND resource_id = ?";

// Every ordering ends with the course id, so that rows with equal keys keep
// one order and offset pages neither repeat nor skip a course.
std::string_view OrderFor(std::string_view sort) {
  if (sort == "loves" || sort == "最多点赞") return " ORDER BY c.loves DESC, c.course_id DESC";
  if (sort == "views" || sort == "最多浏览") return " ORDER BY c.views DESC, c.course_id DESC";
  if (sort == "newest" || sort == "最新") return " ORDER BY c.created_at DESC, c.course_id DESC";
  if (sort == "学分最高") return " ORDER BY c.credit DESC, c.course_id DESC";
  if (sort == kSortMostMaterial) return " ORDER BY c.collections DESC, c.course_id DESC";
  return " ORDER BY c.semester ASC, c.course_id ASC";
}

void AppendCategories(std::string& sql, db::Params& params, const std::vector<std::string>& categories,
                      std::string_view alias) {
  if (categories.empty()) return;
  sql += " AND EXISTS (SELECT 1 FROM course_categories ";
  sql.append(alias).append(" WHERE ").append(alias).append(".course_id = c.course_id AND ");
  sql.append(alias).append(".category IN (").append(db::Placeholders(categories.size())).append("))");
  for (const auto& c : categories) params.emplace_back(c);
}

// One row of the list or search statement, before its lists are attached.
struct CourseRow {
  std::int64_t id = 0, credit = 0, views = 0, loves = 0, collections = 0;
  std::optional<std::string> type, name, semester, cover;
  DateTime created_at;
};

Result<std::vector<CourseRow>> ScanRows(const db::Rows& rows) {
  std::vector<CourseRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    CourseRow r;
    auto scanned = row.Scan(r.id, r.type, r.name, r.semester, r.credit, r.cover, r.views, r.loves,
                            r.collections, r.created_at);
    if (!scanned) return wrap("failed to scan course", scanned.error());
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::int64_t> IDsOf(const std::vector<CourseRow>& rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

// The first text of an item, or "" when it has none.
std::string FirstOf(const TextLists& lists, std::int64_t id) {
  auto it = lists.find(id);
  return it == lists.end() || it->second.empty() ? std::string() : it->second.front();
}

Result<std::vector<RecordMap>> BuildListRows(const Context& ctx, db::Conn& conn,
                                             const std::vector<CourseRow>& rows) {
  std::vector<RecordMap> out;
  if (rows.empty()) return out;
  auto ids = IDsOf(rows);
  // A failed read shows the empty text or 0 for every course of the page.
  auto teachers = UnlessCancelled(ctx, FirstTextByID(conn, kTeachersOfCourses, ids), {});
  if (!teachers) return teachers.error();
  auto categories = UnlessCancelled(ctx, FirstTextByID(conn, kCategoriesOfCourses, ids), {});
  if (!categories) return categories.error();
  auto links = UnlessCancelled(ctx, CountsByID(conn, kWebCounts, ids), {});
  if (!links) return links.error();
  auto files = UnlessCancelled(ctx, CountsByID(conn, kUploadCounts, ids), {});
  if (!files) return files.error();

  out.reserve(rows.size());
  for (const auto& r : rows) {
    RecordMap m;
    m.reserve(15);  // its keys, so the map never grows on the way
    m["id"] = r.id;
    m["courseId"] = r.id;
    m["name"] = r.name.value_or("");
    m["code"] = "";
    m["semester"] = r.semester.value_or("");
    m["type"] = FirstOf(*categories, r.id);
    m["teacher"] = FirstOf(*teachers, r.id);
    m["credit"] = r.credit;
    m["resources"] = CountOf(*links, r.id) + CountOf(*files, r.id);
    m["likes"] = r.loves;
    m["loves"] = r.loves;
    m["resourceType"] = r.type.value_or("");
    m["cover"] = r.cover.value_or("");
    m["views"] = r.views;
    m["collections"] = r.collections;
    out.push_back(std::move(m));
  }
  return out;
}

Result<std::vector<RecordMap>> BuildSearchRows(const Context& ctx, db::Conn& conn,
                                               const std::vector<CourseRow>& rows) {
  std::vector<RecordMap> out;
  if (rows.empty()) return out;
  auto ids = IDsOf(rows);
  auto teachers = UnlessCancelled(ctx, TextListsByID(conn, kTeachersOfCourses, ids), {});
  if (!teachers) return teachers.error();
  auto categories = UnlessCancelled(ctx, TextListsByID(conn, kCategoriesOfCourses, ids), {});
  if (!categories) return categories.error();

  out.reserve(rows.size());
  for (const auto& r : rows) {
    RecordMap m;
    m.reserve(11);  // its keys, so the map never grows on the way
    m["courseId"] = r.id;
    m["resourceType"] = r.type.value_or("");
    m["name"] = r.name.value_or("");
    m["teacher"] = ListOrNull(*teachers, r.id);
    m["category"] = ListOrNull(*categories, r.id);
    m["semester"] = r.semester.value_or("");
    m["credit"] = r.credit;
    m["cover"] = r.cover.value_or("");
    m["views"] = r.views;
    m["loves"] = r.loves;
    m["collections"] = r.collections;
    out.push_back(std::move(m));
  }
  return out;
}

// Most material first, within the page only: for each position, every later
// row with more resources is swapped in. Equal counts are never swapped with
// each other, though other swaps can still reorder them; clients rely on
// exactly this order.
void ResortByResources(std::vector<RecordMap>& rows) {
  auto count = [](const RecordMap& m) { return m.at("resources").as_int64(); };
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (count(rows[i]) < count(rows[j])) std::swap(rows[i], rows[j]);
    }
  }
}

// The links or files of one course; a row that cannot be read is left out.
Result<boost::json::value> ResourceList(db::Conn& conn, std::string_view sql, std::string_view course_id,
                                        std::string_view reference_key) {
  auto rows = conn.Query(sql, {course_id});
  if (!rows) return rows.error();
  boost::json::array list;
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> intro, reference;
    if (!row.Scan(id, intro, reference)) continue;
    list.push_back(boost::json::object{{"resource_id", id},
                                       {"resource_intro", intro.value_or("")},
                                       {reference_key, reference.value_or("")}});
  }
  if (list.empty()) return boost::json::value(nullptr);
  return boost::json::value(std::move(list));
}

Result<RecordMap> ResourcesOn(db::Conn& conn, std::string_view course_id) {
  auto links = ResourceList(conn, kWebOfCourse, course_id, "resource_url");
  if (!links) return wrap("failed to query web resources", links.error());
  auto files = ResourceList(conn, kUploadsOfCourse, course_id, "resource_upload");
  if (!files) return wrap("failed to query upload resources", files.error());
  return RecordMap{{"url_form", std::move(*links)}, {"upload_form", std::move(*files)}};
}

constexpr std::string_view kInsertCourse =
    "INSERT INTO courses (resource_type, name, semester, credit, cover, created_at, updated_at) VALUES (?, "
    "?, "
    "?, ?, ?, NOW(), NOW())";
// List inserts up to their rows; InsertEach adds the rows of each statement.
constexpr std::string_view kInsertTeachers = "INSERT INTO course_teachers (course_id, teacher_name) VALUES ";
constexpr std::string_view kInsertCategories = "INSERT INTO course_categories (course_id, category) VALUES ";
constexpr std::string_view kInsertContributor =
    "INSERT INTO course_contributors (course_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE "
    "course_id=course_id";
constexpr std::string_view kInsertWebResource =
    "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, created_at) VALUES (?, ?, ?, "
    "NOW())";
constexpr std::string_view kInsertUploadResource =
    "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) VALUES (?, "
    "?, "
    "?, NOW())";
constexpr std::string_view kTextbook =
    "SELECT resource_upload FROM course_resources_upload WHERE resource_id = ? AND course_id = ?";

// The statements of one course submission, run inside its transaction; gives
// the new course's id.
Result<std::int64_t> InsertCourse(db::Tx& tx, std::int64_t user_id, const RecordMap& course) {
  auto inserted = tx.Exec(kInsertCourse, {"course", TextField(course, "name"), TextField(course, "semester"),
                                          IntField(course, "credit"), TextField(course, "cover")});
  if (!inserted) return wrap("failed to insert course", inserted.error());
  std::int64_t id = inserted->last_insert_id;
  if (id <= 0) return Error{"failed to get course ID: no generated id"};
  if (auto teachers = TextListField(course, "teacher")) {
    if (auto done = InsertEach(tx, kInsertTeachers, id, *teachers); !done) return done.error();
  }
  if (auto categories = TextListField(course, "category")) {
    if (auto done = InsertEach(tx, kInsertCategories, id, *categories); !done) return done.error();
  }
  (void)tx.Exec(kInsertContributor, {id, user_id});
  return id;
}

class courseRepository final : public CourseRepository {
 public:
  courseRepository(std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions)
      : db_(db),
        large_submissions_(std::move(large_submissions)),
        marks_(db, kCourseKind),
        threads_(std::move(db), kCourseThreads) {}

  Result<std::vector<RecordMap>> GetCourses(const Context& ctx, std::string_view semester,
                                            const std::vector<std::string>& categories, std::string_view sort,
                                            std::int64_t limit, std::int64_t offset) const override {
    if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query courses", ok.error());
    std::string sql(kSelectCourses);
    db::Params params;
    if (!semester.empty()) {
      sql += " AND c.semester = ?";
      params.emplace_back(semester);
    }
    AppendCategories(sql, params, categories, "cc");
    sql += OrderFor(sort);
    sql += " LIMIT ? OFFSET ?";
    params.emplace_back(limit);
    params.emplace_back(offset);

    constexpr std::string_view failure = "failed to query courses";
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap(failure, conn.error());
    auto rows = conn->Query(sql, params);
    if (!rows) return wrap(failure, rows.error());
    auto scanned = ScanRows(*rows);
    *rows = db::Rows{};  // scanned: a large page holds them no longer
    if (!scanned) return scanned.error();
    auto page = BuildListRows(ctx, *conn, *scanned);
    if (!page) return wrap(failure, page.error());
    if (sort == kSortMostMaterial) ResortByResources(*page);
    return page;
  }

  Result<std::vector<RecordMap>> Search(const Context& ctx, std::string_view keyword,
                                        const std::vector<std::string>& categories, std::int64_t limit,
                                        std::int64_t offset) const override {
    if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to search courses", ok.error());
    std::string sql(kSelectCourses);
    db::Params params;
    if (!keyword.empty()) {
      sql += " AND (c.name LIKE ?)";
      params.emplace_back(LikePattern(keyword));
    }
    AppendCategories(sql, params, categories, "cc2");
    sql += " ORDER BY c.created_at DESC, c.course_id DESC LIMIT ? OFFSET ?";
    params.emplace_back(limit);
    params.emplace_back(offset);

    constexpr std::string_view failure = "failed to search courses";
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap(failure, conn.error());
    auto rows = conn->Query(sql, params);
    if (!rows) return wrap(failure, rows.error());
    auto scanned = ScanRows(*rows);
    *rows = db::Rows{};  // scanned: a large page holds them no longer
    if (!scanned) return scanned.error();
    auto page = BuildSearchRows(ctx, *conn, *scanned);
    if (!page) return wrap(failure, page.error());
    return page;
  }

  Result<RecordMap> GetByID(const Context& ctx, std::string_view course_id) const override {
    constexpr std::string_view failure = "failed to get course";
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap(failure, conn.error());
    auto row = conn->QueryRow(kCourseByID, {course_id});
    if (!row) return wrap(failure, row.error());
    if (!*row) return Error{"course not found"};

    CourseRow r;
    std::string description;
    auto scanned = (*row)->Scan(r.id, r.type, r.name, r.semester, r.credit, r.cover, r.views, r.loves,
                                r.collections, description, r.created_at);
    if (!scanned) return wrap(failure, scanned.error());

    const boost::json::value none = nullptr;
    auto categories = UnlessCancelled(ctx, TextList(*conn, kCategoriesOfCourse, {r.id}), none);
    if (!categories) return wrap(failure, categories.error());
    auto teachers = UnlessCancelled(ctx, TextList(*conn, kTeachersOfCourse, {r.id}), none);
    if (!teachers) return wrap(failure, teachers.error());
    auto contributors = UnlessCancelled(ctx, TextList(*conn, kContributorsOfCourse, {r.id}), none);
    if (!contributors) return wrap(failure, contributors.error());
    auto comments = UnlessCancelled(ctx, CountOn(*conn, kCommentCount, {r.id}), std::int64_t{0});
    if (!comments) return wrap(failure, comments.error());
    auto resources = UnlessCancelled(ctx, ResourcesOn(*conn, course_id),
                                     RecordMap{{"url_form", none}, {"upload_form", none}});
    if (!resources) return wrap(failure, resources.error());

    RecordMap m;
    m["courseId"] = r.id;
    m["resourceType"] = r.type.value_or("");
    m["name"] = r.name.value_or("");
    m["description"] = std::move(description);
    m["catagory"] = categories->is_array() ? categories->as_array().front() : boost::json::value("");
    m["category"] = std::move(*categories);
    m["teacher"] = std::move(*teachers);
    m["semester"] = r.semester.value_or("");
    m["credit"] = r.credit;
    m["cover"] = r.cover.value_or("");
    m["url_form"] = std::move(resources->at("url_form"));
    m["upload_form"] = std::move(resources->at("upload_form"));
    m["contributor"] = std::move(*contributors);
    m["collections"] = r.collections;
    m["views"] = r.views;
    m["likes"] = r.loves;
    m["loves"] = r.loves;
    m["isliked"] = false;
    m["iscollected"] = false;
    m["comment_total"] = *comments;
    m["comments"] = boost::json::array{};
    m["createdAt"] = FormatDate(r.created_at);
    return m;
  }

  Result<RecordMap> GetResources(const Context& ctx, std::string_view course_id) const override {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap("failed to query web resources", conn.error());
    return ResourcesOn(*conn, course_id);
  }

  Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                             std::string_view course_id) const override {
    auto count = Count(ctx, kUserLikeCount, {user_id, course_id});
    if (!count) return count.error();
    return *count > 0;
  }

  Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                std::string_view course_id) const override {
    auto count = Count(ctx, kUserCollectCount, {user_id, course_id});
    if (!count) return count.error();
    return *count > 0;
  }

  Result<RecordMap> LikeCourse(const Context& ctx, std::int64_t user_id,
                               std::string_view course_id) const override {
    return ChangeMark(ctx, {Mark::Like, true, "failed to like course", true}, user_id, course_id, "isliked",
                      "likes");
  }

  Result<RecordMap> UnlikeCourse(const Context& ctx, std::int64_t user_id,
                                 std::string_view course_id) const override {
    return ChangeMark(ctx, {Mark::Like, false, "failed to unlike course", true}, user_id, course_id,
                      "isliked", "likes");
  }

  Result<RecordMap> CollectCourse(const Context& ctx, std::int64_t user_id,
                                  std::string_view course_id) const override {
    return ChangeMark(ctx, {Mark::Collection, true, "failed to collect course", true}, user_id, course_id,
                      "iscollected", "collections");
  }

  Result<RecordMap> UncollectCourse(const Context& ctx, std::int64_t user_id,
                                    std::string_view course_id) const override {
    return ChangeMark(ctx, {Mark::Collection, false, "failed to uncollect course", true}, user_id, course_id,
                      "iscollected", "collections");
  }

  Result<std::int64_t> AddView(const Context& ctx, std::string_view course_id) const override {
    return marks_.AddViewAndRead(ctx, course_id);
  }

  Result<std::vector<RecordMap>> GetComments(const Context& ctx, std::string_view course_id,
                                             std::int64_t offset, std::int64_t limit) const override {
    return threads_.Page(ctx, course_id, offset, limit);
  }

  Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                               std::string_view content) const override {
    return threads_.Add(ctx, user_id, course_id, content);
  }

  Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                 std::string_view comment_id, std::string_view content) const override {
    return threads_.Reply(ctx, user_id, course_id, comment_id, content);
  }

  Result<RecordMap> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                  std::string_view comment_id) const override {
    if (auto done = threads_.Delete(ctx, user_id, course_id, comment_id); !done) return done.error();
    return RecordMap{{"message", "Comment deleted successfully"}};
  }

  Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                std::string_view comment_id) const override {
    if (auto done = threads_.DeleteReply(ctx, user_id, course_id, comment_id); !done) return done.error();
    return RecordMap{{"commentId", comment_id}};
  }

  // The course id is not needed: comment likes belong to no item.
  Result<RecordMap> LikeComment(const Context& ctx, std::int64_t user_id, std::string_view,
                                std::string_view comment_id) const override {
    auto like = threads_.Like(ctx, user_id, comment_id);
    if (!like) return like.error();
    return RecordMap{{"isliked", like->liked}, {"likes", like->likes}};
  }

  Result<RecordMap> Create(const Context& ctx, std::int64_t user_id, const RecordMap& course) const override {
    std::int64_t id = 0;
    auto stored = InTransaction(*db_, ctx, *large_submissions_, ListRows(course, {"teacher", "category"}),
                                [&](db::Tx& tx) -> Result<void> {
                                  auto inserted = InsertCourse(tx, user_id, course);
                                  if (!inserted) return inserted.error();
                                  id = *inserted;
                                  return {};
                                });
    if (!stored) return stored.error();
    RecordMap reply = PendingReply(id, "course");
    reply["name"] = TextField(course, "name");
    reply["submitor"] = UsernameOf(*db_, ctx, user_id);
    return reply;
  }

  Result<std::string> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                       std::string_view textbook_id) const override {
    auto row = db_->QueryRow(ctx, kTextbook, {textbook_id, course_id});
    if (!row) return wrap("failed to get textbook", row.error());
    if (!*row) return Error{"textbook not found"};
    std::optional<std::string> reference;
    if (auto scanned = (*row)->Scan(reference); !scanned)
      return wrap("failed to get textbook", scanned.error());
    return reference.value_or("");
  }

  // Plain statements, no transaction: a web row stays when the file row
  // fails after it.
  Result<RecordMap> UploadResource(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                   const RecordMap& resource) const override {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap("failed to upload web resource", conn.error());
    std::string description = TextField(resource, "description");
    boost::json::value web = nullptr, file = nullptr;
    std::int64_t web_id = 0, file_id = 0;
    if (auto url = TextField(resource, "resource"); !url.empty()) {
      auto inserted = conn->Exec(kInsertWebResource, {course_id, description, url});
      if (!inserted) return wrap("failed to upload web resource", inserted.error());
      web_id = inserted->last_insert_id;
      web = RecordMap{{"resource_id", web_id}, {"resource_intro", description}, {"resource_url", url}};
    }
    if (auto reference = TextField(resource, "file"); !reference.empty()) {
      auto inserted = conn->Exec(kInsertUploadResource, {course_id, description, reference});
      if (!inserted) return wrap("failed to upload file resource", inserted.error());
      file_id = inserted->last_insert_id;
      file = RecordMap{
          {"resource_id", file_id}, {"resource_intro", description}, {"resource_upload", reference}};
    }
    (void)conn->Exec(kInsertContributor, {course_id, user_id});

    RecordMap reply = PendingReply(web.is_null() ? file_id : web_id, "teach");
    reply["resource1"] = std::move(web);
    reply["resource2"] = std::move(file);
    return reply;
  }

 private:
  // A mark change answered with its flag and the stored counter after it.
  Result<RecordMap> ChangeMark(const Context& ctx, const MarkChange& change, std::int64_t user_id,
                               std::string_view course_id, std::string_view flag,
                               std::string_view count) const {
    auto counter = marks_.Change(ctx, change, user_id, course_id);
    if (!counter) return counter.error();
    return RecordMap{{flag, change.set}, {count, *counter}};
  }

  Result<std::int64_t> Count(const Context& ctx, std::string_view sql, const db::Params& params) const {
    auto conn = db_->Acquire(ctx);
    if (!conn) return conn.error();
    return CountOn(*conn, sql, params);
  }

  std::shared_ptr<db::Database> db_;
  std::shared_ptr<ConcurrencyLimit> large_submissions_;
  ItemMarks marks_;
  CommentThreads threads_;
};

}  // namespace

std::shared_ptr<CourseRepository> NewCourseRepository(std::shared_ptr<db::Database> db,
                                                      std::shared_ptr<ConcurrencyLimit> large_submissions) {
  return std::make_shared<courseRepository>(std::move(db), std::move(large_submissions));
}

}  // namespace lorvane::repository
