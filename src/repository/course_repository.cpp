/*
 * Implements CourseRepository over the course tables. Listing and search build one SQL string from
 * optional filters plus an ordering, then hand it to ReadPage with a row scanner and an attach
 * step. That attach step fills per-course lists for the whole page with one IN statement per list.
 * The detail view reads one course row and then runs follow-up reads on the same connection.
 * Creating a course runs InsertCourse inside StoreSubmission's transaction, while resource uploads
 * are plain inserts. NewCourseRepository is the only way to obtain the concrete class.
 */
#include "repository/course_repository.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"
#include "repository/search_grams.hpp"
#include "repository/submission.hpp"

namespace lorvane::repository {

namespace {

// The column order here must match ScanCourse's arguments; each text column reads NULL as "".
constexpr std::string_view kCourseColumns =
    "SELECT c.course_id, COALESCE(c.resource_type, ''), COALESCE(c.name, ''), COALESCE(c.semester, ''), "
    "c.credit, COALESCE(c.cover, ''), c.views, c.loves, c.collections, c.created_at";
constexpr std::string_view kCoursesFrom = " FROM courses c WHERE 1=1";
// The {} takes the gram candidates subquery. STRAIGHT_JOIN makes MySQL read the candidate ids
// first and then look up each course.
constexpr std::string_view kCandidateCoursesFrom =
    " FROM ({}) candidates STRAIGHT_JOIN courses c ON c.course_id = candidates.id WHERE 1=1";

// GetCourses compares sort against this value twice: once to choose the SQL ordering and once to
// decide on the in-page resort.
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
    "SELECT course_id, COALESCE(resource_type, ''), COALESCE(name, ''), COALESCE(semester, ''), credit, "
    "COALESCE(cover, ''), views, loves, collections, COALESCE(description, '') as description, created_at "
    "FROM courses WHERE course_id = ?";
constexpr std::string_view kCategoriesOfCourse =
    "SELECT category FROM course_categories WHERE course_id = ? ORDER BY id";
constexpr std::string_view kTeachersOfCourse =
    "SELECT teacher_name FROM course_teachers WHERE course_id = ? ORDER BY id";
constexpr std::string_view kContributorsOfCourse =
    "SELECT u.username FROM course_contributors cc JOIN users u ON cc.user_id = u.id WHERE cc.course_id = ? "
    "ORDER BY cc.user_id";
constexpr std::string_view kCommentsOfCourse =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'course' AND resource_id = ? AND deleted_at IS NULL";
// The resource id last: rows added in the same second keep their order.
constexpr std::string_view kWebOfCourse =
    "SELECT resource_id, resource_intro, resource_url FROM course_resources_web WHERE course_id = ? "
    "ORDER BY sort_order ASC, created_at ASC, resource_id ASC";
constexpr std::string_view kUploadsOfCourse =
    "SELECT resource_id, resource_intro, resource_upload FROM course_resources_upload WHERE course_id = ? "
    "ORDER BY sort_order ASC, created_at ASC, resource_id ASC";

// Every ordering ends with the course id, so that rows with equal keys keep
// one order and offset pages neither repeat nor skip a course.
std::string_view CourseOrder(std::string_view sort) {
  // Several sort values map to the same ordering; any value not listed here falls to the semester
  // order.
  if (sort == "loves" || sort == "最多点赞") return " ORDER BY c.loves DESC, c.course_id DESC";
  if (sort == "views" || sort == "最多浏览") return " ORDER BY c.views DESC, c.course_id DESC";
  if (sort == "newest" || sort == "最新") return " ORDER BY c.created_at DESC, c.course_id DESC";
  if (sort == "学分最高") return " ORDER BY c.credit DESC, c.course_id DESC";
  if (sort == kSortMostMaterial) return " ORDER BY c.collections DESC, c.course_id DESC";
  return " ORDER BY c.semester ASC, c.course_id ASC";
}

void AppendCategories(std::string& sql, db::Params& params, const std::vector<std::string>& categories,
                      std::string_view alias) {
  // An empty list adds no filter and no parameters.
  if (categories.empty()) return;
  sql += " AND EXISTS (SELECT 1 FROM course_categories ";
  sql.append(alias).append(" WHERE ").append(alias).append(".course_id = c.course_id AND ");
  // Example: two categories add two placeholders and push both texts onto params in the same
  // order, after any semester parameter already present.
  sql.append(alias).append(".category IN (").append(db::Placeholders(categories.size())).append("))");
  for (const auto& c : categories) params.emplace_back(c);
}

// The columns of kCourseColumns, whose texts read NULL as "".
Result<void> ScanCourse(const db::Row& row, model::CourseSummary& c, DateTime& created_at) {
  // A failed scan passes the scanner's own error up unchanged; ScanCourseSummary adds the wrapping
  // text.
  return row.Scan(c.id, c.type, c.name, c.semester, c.credit, c.cover, c.views, c.loves, c.collections,
                  created_at);
}

Result<bool> ScanCourseSummary(const db::Row& row, model::CourseSummary& c) {
  DateTime created_at;
  if (auto scanned = ScanCourse(row, c, created_at); !scanned)
    return wrap("failed to scan course", scanned.error());
  return true;
}

// The list shows each course's first teacher and first category and its
// number of resources; a failed read shows "" or 0 for every course of the
// page.
Result<void> AttachFirsts(const Context& ctx, db::Conn& conn, std::vector<model::CourseSummary>& page) {
  // All four reads use the page's ids. A failure other than cancellation is replaced by an empty
  // map, so those courses show "" or 0.
  auto ids = IDsOf(page);
  auto teachers = UnlessCancelled(ctx, FirstTextByID(conn, kTeachersOfCourses, ids), {});
  if (!teachers) return teachers.error();
  auto categories = UnlessCancelled(ctx, FirstTextByID(conn, kCategoriesOfCourses, ids), {});
  if (!categories) return categories.error();
  auto links = UnlessCancelled(ctx, CountsByID(conn, kWebCounts, ids), {});
  if (!links) return links.error();
  auto files = UnlessCancelled(ctx, CountsByID(conn, kUploadCounts, ids), {});
  if (!files) return files.error();
  for (auto& c : page) {
    c.teachers = ListOf(*teachers, c.id);
    c.categories = ListOf(*categories, c.id);
    // A course with no rows in either table counts 0 + 0.
    c.resources = CountOf(*links, c.id) + CountOf(*files, c.id);
  }
  return {};
}

// The search shows all teachers and categories.
Result<void> AttachCourseLists(const Context& ctx, db::Conn& conn, std::vector<model::CourseSummary>& page) {
  auto ids = IDsOf(page);
  auto teachers = UnlessCancelled(ctx, TextListsByID(conn, kTeachersOfCourses, ids), {});
  if (!teachers) return teachers.error();
  auto categories = UnlessCancelled(ctx, TextListsByID(conn, kCategoriesOfCourses, ids), {});
  if (!categories) return categories.error();
  for (auto& c : page) {
    c.teachers = ListOf(*teachers, c.id);
    c.categories = ListOf(*categories, c.id);
  }
  return {};
}

// Most material first, within the page only: for each position, every later
// row with more resources is swapped in. Equal counts are never swapped with
// each other, though other swaps can still reorder them; clients rely on
// exactly this order.
void ResortByResources(std::vector<model::CourseSummary>& rows) {
  // Example with resources [2,5,3]: i=0 swaps 5 to the front, giving [5,2,3]; i=1 swaps 3 ahead of
  // 2, giving [5,3,2]. With [1,1',3], the 3 swaps with the first 1, giving [3,1',1], so the two
  // equal counts end up reversed.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[i].resources < rows[j].resources) std::swap(rows[i], rows[j]);
    }
  }
}

// The links or files of one course; a row that cannot be read is left out.
Result<std::vector<model::CourseResource>> ResourceList(db::Conn& conn, std::string_view sql,
                                                        std::string_view course_id) {
  auto rows = conn.Query(sql, {course_id});
  if (!rows) return rows.error();
  std::vector<model::CourseResource> list;
  for (const auto& row : *rows) {
    model::CourseResource r;
    std::optional<std::string> intro, reference;
    // Scan returns a result that converts to false on failure, so that row is skipped and the rest
    // of the list still loads.
    if (!row.Scan(r.id, intro, reference)) continue;
    r.intro = intro.value_or("");
    r.reference = reference.value_or("");
    list.push_back(std::move(r));
  }
  return list;
}

Result<model::CourseResources> ResourcesOn(db::Conn& conn, std::string_view course_id) {
  model::CourseResources resources;
  // Links are read before files; a failure in either fails the whole call, unlike the detail's
  // other follow-ups.
  auto links = ResourceList(conn, kWebOfCourse, course_id);
  if (!links) return wrap("failed to query web resources", links.error());
  resources.links = std::move(*links);
  auto files = ResourceList(conn, kUploadsOfCourse, course_id);
  if (!files) return wrap("failed to query upload resources", files.error());
  resources.files = std::move(*files);
  return resources;
}

// The detail's row and its follow-up reads; a follow-up that fails shows an
// empty list or a count of 0.
Result<void> FillCourseDetail(const Context& ctx, db::Conn& conn, const db::Row& row,
                              std::string_view course_id, model::CourseDetail& d) {
  DateTime created_at;
  // The column order follows kCourseByID, with description read just before created_at.
  auto scanned = row.Scan(d.id, d.type, d.name, d.semester, d.credit, d.cover, d.views, d.loves,
                          d.collections, d.description, created_at);
  if (!scanned) return scanned;
  // The detail exposes only the date, formatted from created_at; the time of day is dropped.
  d.createdDate = FormatDate(created_at);
  if (auto read = ReadInto(ctx, TextList(conn, kCategoriesOfCourse, {d.id}), d.categories); !read)
    return read;
  if (auto read = ReadInto(ctx, TextList(conn, kTeachersOfCourse, {d.id}), d.teachers); !read) return read;
  if (auto read = ReadInto(ctx, TextList(conn, kContributorsOfCourse, {d.id}), d.contributors); !read)
    return read;
  if (auto read = ReadInto(ctx, CountOn(conn, kCommentsOfCourse, {d.id}), d.comments); !read) return read;
  // Resources are queried with the course_id string the caller gave, while the other follow-ups
  // use the scanned d.id.
  return ReadInto(ctx, ResourcesOn(conn, course_id), d.resources);
}

constexpr std::string_view kInsertCourse =
    "INSERT INTO courses (resource_type, name, semester, credit, cover, created_at, updated_at) VALUES (?, "
    "?, "
    "?, ?, ?, NOW(), NOW())";
// List inserts up to their rows; InsertEach adds the rows of each statement.
constexpr std::string_view kInsertTeachers = "INSERT INTO course_teachers (course_id, teacher_name) VALUES ";
constexpr std::string_view kInsertCategories = "INSERT INTO course_categories (course_id, category) VALUES ";
constexpr std::string_view kInsertCourseContributor =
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
Result<std::int64_t> InsertCourse(db::Tx& tx, std::int64_t user_id,
                                  const model::CourseSubmitRequest& course) {
  // The course row is stored with kind::kCourse.word as its resource_type, whatever the request
  // holds.
  auto inserted =
      tx.Exec(kInsertCourse, {kind::kCourse.word, course.Name, course.Semester, course.Credit, course.Cover});
  if (!inserted) return wrap("failed to insert course", inserted.error());
  std::int64_t id = inserted->last_insert_id;
  // A non-positive id is treated as a failure, so the transaction does not go on to insert list
  // rows for a course without an id.
  if (id <= 0) return Error{"failed to get course ID: no generated id"};
  // Teachers and then categories, each added by InsertEach against the new id; a failure here ends
  // the submission.
  if (auto done = InsertEach(tx, kInsertTeachers, id, course.Teacher); !done) return done.error();
  if (auto done = InsertEach(tx, kInsertCategories, id, course.Category); !done) return done.error();
  // A contributor row that cannot be written is left out; the course stays.
  (void)tx.Exec(kInsertCourseContributor, {id, user_id});
  return id;
}

class courseRepository final : public CourseRepository {
 public:
  // large_submissions is shared with other repositories and passed to StoreSubmission on each
  // Create.
  courseRepository(std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions)
      : db_(std::move(db)), large_submissions_(std::move(large_submissions)) {}

  Result<std::optional<model::CourseDetail>> GetDetail(const Context& ctx,
                                                       std::string_view course_id) const override {
    return ReadDetail<model::CourseDetail>(*db_, ctx, kCourseByID, course_id, "failed to get course",
                                           FillCourseDetail);
  }

  Result<std::vector<model::CourseSummary>> GetCourses(const Context& ctx, std::string_view semester,
                                                       const std::vector<std::string>& categories,
                                                       std::string_view sort,
                                                       model::Page page) const override {
    // Starts from the plain FROM, whose "WHERE 1=1" lets every filter begin with " AND".
    std::string sql(kCourseColumns);
    sql += kCoursesFrom;
    db::Params params;
    if (!semester.empty()) {
      sql += " AND c.semester = ?";
      params.emplace_back(semester);
    }
    // Categories are appended after semester, so their parameters follow the semester parameter,
    // matching the placeholder order.
    AppendCategories(sql, params, categories, "cc");
    sql += CourseOrder(sort);
    auto rows = ReadPage<model::CourseSummary>(*db_, ctx, sql, params, page, "failed to query courses",
                                               ScanCourseSummary, AttachFirsts);
    // The SQL has already ordered by collections and paged; this reorders only the returned page
    // by resource count, and only when the read succeeded.
    if (rows && sort == kSortMostMaterial) ResortByResources(*rows);
    return rows;
  }

  Result<std::vector<model::CourseSummary>> Search(const Context& ctx, std::string_view keyword,
                                                   const std::vector<std::string>& categories,
                                                   model::Page page) const override {
    // The grams depend on the keyword and the page window; gramCounts_ is shared across calls,
    // which is why it is mutable.
    auto grams =
        PayingGrams(*db_, ctx, kCourseGrams, gramCounts_, RequiredGrams(keyword), page.offset, page.limit);
    if (!grams) return wrap("failed to search courses", grams.error());
    // With no grams the search falls back to scanning courses, and only the LIKE filter, if any,
    // narrows the rows.
    bool indexed = !grams->empty();
    std::string sql(kCourseColumns);
    db::Params params;
    if (indexed) {
      sql += fmt::format(kCandidateCoursesFrom, CandidatesSql(kCourseGrams, grams->size()));
      // The gram parameters go first, because the candidates subquery comes before the LIKE and
      // category placeholders in the SQL.
      params.assign(grams->begin(), grams->end());
    } else {
      sql += kCoursesFrom;
    }
    // An empty keyword adds no LIKE, so the search lists every course, filtered only by category.
    if (!keyword.empty()) {
      sql += " AND (c.name LIKE ?)";
      params.emplace_back(LikePattern(keyword));
    }
    AppendCategories(sql, params, categories, "cc2");
    // The course id breaks ties in creation time, so offset pages stay stable.
    sql += " ORDER BY c.created_at DESC, c.course_id DESC";
    return ReadPage<model::CourseSummary>(*db_, ctx, sql, params, page, "failed to search courses",
                                          ScanCourseSummary, AttachCourseLists);
  }

  Result<model::CourseResources> GetResources(const Context& ctx, std::string_view course_id) const override {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap("failed to query web resources", conn.error());
    return ResourcesOn(*conn, course_id);
  }

  Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                             std::string_view course_id) const override {
    // The false flag selects the like check; CheckUserCollect passes true for collections.
    return UserMarked(*db_, ctx, kind::kCourse, false, user_id, course_id);
  }

  Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                std::string_view course_id) const override {
    return UserMarked(*db_, ctx, kind::kCourse, true, user_id, course_id);
  }

  Result<model::Submission> Create(const Context& ctx, std::int64_t user_id,
                                   const model::CourseSubmitRequest& course) const override {
    // The submission's size is the total number of teacher and category entries, and the actual
    // inserts run in InsertCourse inside the transaction StoreSubmission opens.
    return StoreSubmission(*db_, ctx, *large_submissions_, course.Teacher.size() + course.Category.size(),
                           user_id, [&](db::Tx& tx) { return InsertCourse(tx, user_id, course); });
  }

  Result<std::string> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                       std::string_view textbook_id) const override {
    // The parameters follow the statement's order: resource id first, then course id, so a file of
    // a different course is not found.
    auto row = db_->QueryRow(ctx, kTextbook, {textbook_id, course_id});
    if (!row) return wrap("failed to get textbook", row.error());
    // Not NotFound: the route answers 500 with this text.
    if (!*row) return Error{"textbook not found"};
    std::optional<std::string> reference;
    if (auto scanned = (*row)->Scan(reference); !scanned)
      return wrap("failed to get textbook", scanned.error());
    // A NULL reference gives an empty string with success, not an error.
    return reference.value_or("");
  }

  // Plain statements, no transaction: a web row stays when the file row
  // fails after it.
  Result<model::UploadedResource> UploadResource(const Context& ctx, std::int64_t user_id,
                                                 std::string_view course_id,
                                                 const model::CourseUploadRequest& resource) const override {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap("failed to upload web resource", conn.error());
    model::UploadedResource uploaded;
    // Either part may be empty; with both empty nothing is inserted except the contributor row.
    if (!resource.Resource.empty()) {
      auto inserted = conn->Exec(kInsertWebResource, {course_id, resource.Description, resource.Resource});
      if (!inserted) return wrap("failed to upload web resource", inserted.error());
      uploaded.link =
          model::CourseResource{inserted->last_insert_id, resource.Description, resource.Resource};
    }
    // Uses the same Description as the link, so both rows share one intro.
    if (!resource.File.empty()) {
      auto inserted = conn->Exec(kInsertUploadResource, {course_id, resource.Description, resource.File});
      if (!inserted) return wrap("failed to upload file resource", inserted.error());
      uploaded.file = model::CourseResource{inserted->last_insert_id, resource.Description, resource.File};
    }
    // A contributor row that cannot be written is left out; the resources
    // stay.
    (void)conn->Exec(kInsertCourseContributor, {course_id, user_id});
    // submitTime comes from the program's clock, not the rows' NOW().
    uploaded.submitTime = SubmitTimeNow();
    return uploaded;
  }

 private:
  std::shared_ptr<db::Database> db_;
  // Updated from const methods, so the map is mutable.
  mutable GramCounts gramCounts_;  // the index's lately counted runs
  std::shared_ptr<ConcurrencyLimit> large_submissions_;
};

}  // namespace

// Each call builds its own repository, with its own gram counts, over the shared database and
// limit.
std::shared_ptr<CourseRepository> NewCourseRepository(std::shared_ptr<db::Database> db,
                                                      std::shared_ptr<ConcurrencyLimit> large_submissions) {
  return std::make_shared<courseRepository>(std::move(db), std::move(large_submissions));
}

}  // namespace lorvane::repository
