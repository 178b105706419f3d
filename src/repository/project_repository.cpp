#include "repository/project_repository.hpp"

#include <boost/json/array.hpp>
#include <optional>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"
#include "repository/submission.hpp"
#include "utils/numbers.hpp"
#include "utils/strings.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kSelectProjects =
    "SELECT p.project_id, p.resource_type, p.name, p.description, p.category, p.cover, p.views, p.loves, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = "
    "p.project_id), 0) as collections, p.created_at FROM projects p WHERE p.status = 'approved'";

// A project matches once, however many of its technologies match: the
// technology test is an EXISTS rather than a join and DISTINCT.
constexpr std::string_view kKeywordMatch =
    " AND (p.name LIKE ? OR p.description LIKE ? OR EXISTS (SELECT 1 FROM project_tech_stack pts WHERE "
    "pts.project_id = p.project_id AND pts.tech LIKE ?))";

// The lists of a whole page, one statement each, in the order the detail's
// reads give (technologies as stored, authors by user id).
constexpr std::string_view kTechOfProjects =
    "SELECT project_id, tech FROM project_tech_stack WHERE project_id IN ({}) ORDER BY project_id, id";
constexpr std::string_view kAuthorsOfProjects =
    "SELECT pa.project_id, u.username FROM project_authors pa JOIN users u ON pa.user_id = u.id "
    "WHERE pa.project_id IN ({}) ORDER BY pa.project_id, pa.user_id";

constexpr std::string_view kProjectByID =
    "SELECT project_id, resource_type, name, description, detail, github_url, category, cover, views, loves, "
    "collections, created_at FROM projects WHERE project_id = ? AND status = 'approved'";
constexpr std::string_view kTechOfProject =
    "SELECT tech FROM project_tech_stack WHERE project_id = ? ORDER BY id";
constexpr std::string_view kImagesOfProject =
    "SELECT image_url FROM project_images WHERE project_id = ? ORDER BY sort_order, id";
constexpr std::string_view kAuthorsOfProject =
    "SELECT u.id, COALESCE(u.nickname, u.username) as name, COALESCE(u.avatar, '') as avatar, u.username "
    "FROM project_authors pa JOIN users u ON pa.user_id = u.id WHERE pa.project_id = ? ORDER BY pa.user_id";
constexpr std::string_view kCommentCount =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'project' AND resource_id = ? AND deleted_at IS "
    "NULL";
constexpr std::string_view kCollectionCount =
    "SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = ?";

// The label every author carries in the detail ("contributor").
constexpr std::string_view kAuthorRole = "贡献者";

// Every ordering ends with the project id, so that rows with equal keys keep
// one order and offset pages neither repeat nor skip a project.
std::string_view OrderFor(std::string_view sort) {
  if (sort == "loves" || sort == "最多点赞") return " ORDER BY p.loves DESC, p.project_id DESC";
  if (sort == "views" || sort == "最多浏览") return " ORDER BY p.views DESC, p.project_id DESC";
  if (sort == "collections" || sort == "最多收藏") {
    return " ORDER BY (SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = "
           "p.project_id) DESC, p.project_id DESC";
  }
  return " ORDER BY p.created_at DESC, p.project_id DESC";
}

// One row of the list or search statement, before its lists are attached.
struct ProjectRow {
  std::int64_t id = 0, views = 0, loves = 0, collections = 0;
  std::optional<std::string> type, name, description, category, cover;
  DateTime created_at;
};

Result<void> ScanRow(const db::Row& row, ProjectRow& r) {
  return row.Scan(r.id, r.type, r.name, r.description, r.category, r.cover, r.views, r.loves, r.collections,
                  r.created_at);
}

Result<std::vector<RecordMap>> BuildRows(const Context& ctx, db::Conn& conn,
                                         const std::vector<ProjectRow>& rows) {
  std::vector<RecordMap> out;
  if (rows.empty()) return out;
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  auto tech = UnlessCancelled(ctx, TextListsByID(conn, kTechOfProjects, ids), {});
  if (!tech) return tech.error();
  auto authors = UnlessCancelled(ctx, TextListsByID(conn, kAuthorsOfProjects, ids), {});
  if (!authors) return authors.error();

  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto technologies = ListOrNull(*tech, r.id);
    auto names = ListOrNull(*authors, r.id);
    auto cover = r.cover.value_or("");
    auto created = FormatDate(r.created_at);
    RecordMap m;
    m.reserve(17);  // its keys, so the map never grows on the way
    m["projectId"] = r.id;
    m["id"] = r.id;
    m["resourceType"] = r.type.value_or("");
    m["name"] = r.name.value_or("");
    m["description"] = r.description.value_or("");
    m["category"] = r.category.value_or("");
    m["techStack"] = technologies;
    m["technologies"] = std::move(technologies);
    m["authername"] = names;
    m["contributors"] = std::move(names);
    m["cover"] = cover;
    m["coverImage"] = cover;
    m["logo"] = std::move(cover);
    m["createdat"] = created;
    m["createdAt"] = std::move(created);
    m["collections"] = r.collections;
    m["views"] = r.views;
    out.push_back(std::move(m));
  }
  return out;
}

// The authors of one project: their user names ("author") and their records
// ("contributors"); an author row that cannot be read is left out of both.
struct Authors {
  boost::json::value names = nullptr;
  boost::json::value records = nullptr;
};

Result<Authors> AuthorsOf(db::Conn& conn, std::int64_t project_id) {
  auto rows = conn.Query(kAuthorsOfProject, {project_id});
  if (!rows) return rows.error();
  boost::json::array names, records;
  for (const auto& row : *rows) {
    std::int64_t id = 0;
    std::optional<std::string> name, avatar;
    std::string username;
    if (!row.Scan(id, name, avatar, username)) continue;
    names.emplace_back(username);
    records.push_back(boost::json::object{
        {"id", id}, {"name", name.value_or("")}, {"avatar", avatar.value_or("")}, {"role", kAuthorRole}});
  }
  Authors authors;
  if (!names.empty()) {
    authors.names = std::move(names);
    authors.records = std::move(records);
  }
  return authors;
}

constexpr std::string_view kInsertProject =
    "INSERT INTO projects (resource_type, name, description, detail, github_url, category, cover, status, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), NOW())";
// List inserts up to their rows; InsertEach adds the rows of each statement.
constexpr std::string_view kInsertTechs = "INSERT INTO project_tech_stack (project_id, tech) VALUES ";
constexpr std::string_view kInsertImages =
    "INSERT INTO project_images (project_id, image_url, sort_order) VALUES ";
constexpr std::string_view kInsertAuthor =
    "INSERT INTO project_authors (project_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE "
    "project_id=project_id";
constexpr std::string_view kAuthorCount =
    "SELECT COUNT(*) FROM project_authors WHERE project_id = ? AND user_id = ?";
constexpr std::string_view kUpdateProject =
    "UPDATE projects SET name = ?, description = ?, detail = ?, github_url = ?, category = ?, updated_at = "
    "NOW() "
    "WHERE project_id = ?";
constexpr std::string_view kDeleteTech = "DELETE FROM project_tech_stack WHERE project_id = ?";
constexpr std::string_view kDeleteImages = "DELETE FROM project_images WHERE project_id = ?";
constexpr std::string_view kNotAuthor = "unauthorized: user is not the author of this project";

// Inserts the tech stack and the images of a project: the lists present in
// the record, the images with their positions.
Result<void> InsertLists(db::Tx& tx, const db::Param& id, const RecordMap& project, bool replace) {
  if (auto techs = TextListField(project, "techStack")) {
    if (replace) (void)tx.Exec(kDeleteTech, {id});
    if (auto done = InsertEach(tx, kInsertTechs, id, *techs); !done) return done;
  }
  if (auto images = TextListField(project, "images")) {
    if (replace) (void)tx.Exec(kDeleteImages, {id});
    if (auto done = InsertEach(tx, kInsertImages, id, *images, true); !done) return done;
  }
  return {};
}

// The statements of one upload, run inside its transaction; gives the new
// project's id.
Result<std::int64_t> InsertProject(db::Tx& tx, std::int64_t user_id, const RecordMap& project) {
  auto inserted = tx.Exec(kInsertProject, {"project", TextField(project, "name"),
                                           TextField(project, "description"), TextField(project, "detail"),
                                           TextField(project, "github"), TextField(project, "category"), ""});
  if (!inserted) return wrap("failed to insert project", inserted.error());
  std::int64_t id = inserted->last_insert_id;
  if (id <= 0) return Error{"failed to get project ID: no generated id"};
  if (auto done = InsertLists(tx, id, project, false); !done) return done.error();
  (void)tx.Exec(kInsertAuthor, {id, user_id});
  return id;
}

Result<void> UpdateProject(db::Tx& tx, std::string_view project_id, const RecordMap& project) {
  auto updated = tx.Exec(kUpdateProject, {TextField(project, "name"), TextField(project, "description"),
                                          TextField(project, "detail"), TextField(project, "github"),
                                          TextField(project, "category"), project_id});
  if (!updated) return wrap("failed to update project", updated.error());
  return InsertLists(tx, project_id, project, true);
}

class projectRepository final : public ProjectRepository {
 public:
  projectRepository(std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions)
      : db_(db),
        large_submissions_(std::move(large_submissions)),
        marks_(db, kProjectKind),
        threads_(std::move(db), kProjectThreads) {}

  Result<std::vector<RecordMap>> GetProjects(const Context& ctx, std::string_view category,
                                             const std::vector<std::string>& technologies,
                                             std::string_view sort, std::int64_t limit,
                                             std::string_view cursor) const override {
    const auto offset = LeadingInteger(cursor);
    if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to query projects", ok.error());
    std::string sql(kSelectProjects);
    db::Params params;
    if (!category.empty()) {
      sql += " AND p.category = ?";
      params.emplace_back(category);
    }
    if (!technologies.empty()) {
      sql +=
          " AND EXISTS (SELECT 1 FROM project_tech_stack pts WHERE pts.project_id = p.project_id AND "
          "pts.tech IN (" +
          db::Placeholders(technologies.size()) + "))";
      for (const auto& t : technologies) params.emplace_back(t);
    }
    sql += OrderFor(sort);
    sql += " LIMIT ? OFFSET ?";
    params.emplace_back(limit);
    params.emplace_back(offset);
    return QueryPage(ctx, sql, params, "failed to query projects", false);
  }

  Result<std::vector<RecordMap>> Search(const Context& ctx, std::string_view keyword,
                                        const std::vector<std::string>& categories, std::string_view cursor,
                                        std::int64_t limit) const override {
    const auto offset = LeadingInteger(cursor);
    if (auto ok = CheckPaging(offset, limit); !ok) return wrap("failed to search projects", ok.error());
    std::string sql(kSelectProjects);
    db::Params params;
    if (!keyword.empty()) {
      auto pattern = LikePattern(keyword);
      sql += kKeywordMatch;
      params.insert(params.end(), {pattern, pattern, pattern});
    }
    if (!categories.empty()) {
      sql += " AND p.category IN (" + db::Placeholders(categories.size()) + ")";
      for (const auto& c : categories) params.emplace_back(c);
    }
    sql += " ORDER BY p.created_at DESC, p.project_id DESC LIMIT ? OFFSET ?";
    params.emplace_back(limit);
    params.emplace_back(offset);
    return QueryPage(ctx, sql, params, "failed to search projects", true);
  }

  Result<RecordMap> GetByID(const Context& ctx, std::string_view project_id) const override {
    constexpr std::string_view failure = "failed to get project";
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap(failure, conn.error());
    auto row = conn->QueryRow(kProjectByID, {project_id});
    if (!row) return wrap(failure, row.error());
    if (!*row) return Error{"project not found"};

    std::int64_t id = 0, views = 0, loves = 0, stored_collections = 0;
    std::optional<std::string> type, name, description, detail, github, category, cover;
    DateTime created_at;
    auto scanned = (*row)->Scan(id, type, name, description, detail, github, category, cover, views, loves,
                                stored_collections, created_at);
    if (!scanned) return wrap(failure, scanned.error());

    const boost::json::value none = nullptr;
    auto tech = UnlessCancelled(ctx, TextList(*conn, kTechOfProject, {id}), none);
    if (!tech) return wrap(failure, tech.error());
    auto images = UnlessCancelled(ctx, TextList(*conn, kImagesOfProject, {id}), none);
    if (!images) return wrap(failure, images.error());
    auto authors = UnlessCancelled(ctx, AuthorsOf(*conn, id), Authors{});
    if (!authors) return wrap(failure, authors.error());
    auto comments = UnlessCancelled(ctx, CountOn(*conn, kCommentCount, {id}), std::int64_t{0});
    if (!comments) return wrap(failure, comments.error());
    // A failed live count shows the stored counter.
    auto collections =
        UnlessCancelled(ctx, CountOn(*conn, kCollectionCount, {project_id}), stored_collections);
    if (!collections) return wrap(failure, collections.error());

    // Nothing writes a project's cover, so the first image stands in for it.
    std::string raw_cover = cover.value_or("");
    boost::json::value shown_cover(raw_cover);
    if (raw_cover.empty())
      shown_cover = images->is_array() ? images->as_array().front() : boost::json::value("");

    RecordMap m;
    m["projectId"] = id;
    m["resourceType"] = type.value_or("");
    m["name"] = name.value_or("");
    m["description"] = description.value_or("");
    m["detail"] = detail.value_or("");
    m["details"] = detail.value_or("");
    m["githubURL"] = github.value_or("");
    m["githubUrl"] = github.value_or("");
    m["techStack"] = *tech;
    m["technologies"] = std::move(*tech);
    m["catagory"] = category.value_or("");
    m["category"] = category.value_or("");
    m["cover"] = std::move(raw_cover);
    m["coverImage"] = shown_cover;
    m["logo"] = std::move(shown_cover);
    m["images"] = std::move(*images);
    m["views"] = views;
    m["collections"] = *collections;
    m["isliked"] = false;
    m["iscollected"] = false;
    m["author"] = std::move(authors->names);
    m["contributors"] = std::move(authors->records);
    m["comment_count"] = *comments;
    m["comments"] = boost::json::array{};
    m["createdAt"] = FormatDate(created_at);
    return m;
  }

  Result<std::int64_t> GetCollectionCount(const Context& ctx, std::string_view project_id) const override {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap("failed to get collection count", conn.error());
    auto count = CountOn(*conn, kCollectionCount, {project_id});
    if (!count) return wrap("failed to get collection count", count.error());
    return count;
  }

  Result<RecordMap> LikeProject(const Context& ctx, std::int64_t user_id,
                                std::string_view project_id) const override {
    return ChangeLike(ctx, {Mark::Like, true, "failed to like project", true}, user_id, project_id);
  }

  Result<RecordMap> UnlikeProject(const Context& ctx, std::int64_t user_id,
                                  std::string_view project_id) const override {
    return ChangeLike(ctx, {Mark::Like, false, "failed to unlike project", true}, user_id, project_id);
  }

  Result<void> CollectProject(const Context& ctx, std::int64_t user_id,
                              std::string_view project_id) const override {
    return Collect(ctx, {Mark::Collection, true, "failed to collect project"}, user_id, project_id);
  }

  Result<void> UncollectProject(const Context& ctx, std::int64_t user_id,
                                std::string_view project_id) const override {
    return Collect(ctx, {Mark::Collection, false, "failed to uncollect project"}, user_id, project_id);
  }

  Result<std::int64_t> AddView(const Context& ctx, std::string_view project_id) const override {
    return marks_.AddViewAndRead(ctx, project_id);
  }

  Result<std::vector<RecordMap>> GetComments(const Context& ctx, std::string_view project_id,
                                             std::int64_t offset, std::int64_t limit) const override {
    return threads_.Page(ctx, project_id, offset, limit);
  }

  Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                               std::string_view content) const override {
    return threads_.Add(ctx, user_id, project_id, content);
  }

  Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                 std::string_view comment_id, std::string_view content) const override {
    return threads_.Reply(ctx, user_id, project_id, comment_id, content);
  }

  Result<void> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                             std::string_view comment_id) const override {
    return threads_.Delete(ctx, user_id, project_id, comment_id);
  }

  Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                std::string_view comment_id) const override {
    if (auto done = threads_.DeleteReply(ctx, user_id, project_id, comment_id); !done) return done.error();
    return RecordMap{};
  }

  Result<CommentLike> LikeComment(const Context& ctx, std::int64_t user_id,
                                  std::string_view comment_id) const override {
    return threads_.Like(ctx, user_id, comment_id);
  }

  Result<RecordMap> Create(const Context& ctx, std::int64_t user_id,
                           const RecordMap& project) const override {
    std::int64_t id = 0;
    auto stored = InTransaction(*db_, ctx, *large_submissions_, ListRows(project, {"techStack", "images"}),
                                [&](db::Tx& tx) -> Result<void> {
                                  auto inserted = InsertProject(tx, user_id, project);
                                  if (!inserted) return inserted.error();
                                  id = *inserted;
                                  return {};
                                });
    if (!stored) return stored.error();
    // The kind word of an upload's reply is "resource".
    RecordMap reply = PendingReply(id, "resource");
    reply["resource"] = TextField(project, "github");
    reply["submitor"] = UsernameOf(*db_, ctx, user_id);
    return reply;
  }

  Result<boost::json::value> Update(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                    const RecordMap& project) const override {
    {
      auto conn = db_->Acquire(ctx);
      if (!conn) return Error{std::string(kNotAuthor)};
      auto authors = CountOn(*conn, kAuthorCount, {project_id, user_id});
      if (!authors || *authors == 0) return Error{std::string(kNotAuthor)};
    }
    auto stored = InTransaction(*db_, ctx, *large_submissions_, ListRows(project, {"techStack", "images"}),
                                [&](db::Tx& tx) { return UpdateProject(tx, project_id, project); });
    if (!stored) return stored.error();
    // Only an approved project has a detail; any other answers null.
    auto detail = GetByID(ctx, project_id);
    if (!detail) return boost::json::value(nullptr);
    return boost::json::value(std::move(*detail));
  }

 private:
  // A like change answered with its flag and the stored counter after it.
  Result<RecordMap> ChangeLike(const Context& ctx, const MarkChange& change, std::int64_t user_id,
                               std::string_view project_id) const {
    auto loves = marks_.Change(ctx, change, user_id, project_id);
    if (!loves) return loves.error();
    return RecordMap{{"isliked", change.set}, {"likecounts", *loves}};
  }

  // The bookmark replies count the rows afterwards, so the change reads none.
  Result<void> Collect(const Context& ctx, const MarkChange& change, std::int64_t user_id,
                       std::string_view project_id) const {
    auto changed = marks_.Change(ctx, change, user_id, project_id);
    if (!changed) return changed.error();
    return {};
  }

  // Runs a list or search statement and attaches each row's lists, all on one
  // connection. skip_unreadable: the search leaves out a row it cannot read,
  // the list fails on it.
  Result<std::vector<RecordMap>> QueryPage(const Context& ctx, const std::string& sql,
                                           const db::Params& params, std::string_view failure,
                                           bool skip_unreadable) const {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap(failure, conn.error());
    auto rows = conn->Query(sql, params);
    if (!rows) return wrap(failure, rows.error());
    std::vector<ProjectRow> scanned;
    scanned.reserve(rows->size());
    for (const auto& row : *rows) {
      ProjectRow r;
      if (auto ok = ScanRow(row, r); !ok) {
        if (skip_unreadable) continue;
        return wrap("failed to scan project", ok.error());
      }
      scanned.push_back(std::move(r));
    }
    *rows = db::Rows{};  // scanned: a large page holds them no longer
    auto page = BuildRows(ctx, *conn, scanned);
    if (!page) return wrap(failure, page.error());
    return page;
  }

  std::shared_ptr<db::Database> db_;
  std::shared_ptr<ConcurrencyLimit> large_submissions_;
  ItemMarks marks_;
  CommentThreads threads_;
};

}  // namespace

std::shared_ptr<ProjectRepository> NewProjectRepository(std::shared_ptr<db::Database> db,
                                                        std::shared_ptr<ConcurrencyLimit> large_submissions) {
  return std::make_shared<projectRepository>(std::move(db), std::move(large_submissions));
}

}  // namespace lorvane::repository
