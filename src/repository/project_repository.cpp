#include "repository/project_repository.hpp"

#include <fmt/format.h>

#include <optional>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"
#include "repository/search_grams.hpp"
#include "repository/submission.hpp"
#include "utils/strings.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kProjectColumns =
    "SELECT p.project_id, COALESCE(p.resource_type, ''), COALESCE(p.name, ''), COALESCE(p.description, ''), "
    "COALESCE(p.category, ''), COALESCE(p.cover, ''), p.views, p.loves, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = "
    "p.project_id), 0) as collections, p.created_at";
constexpr std::string_view kProjectsFrom = " FROM projects p WHERE p.status = 'approved'";
constexpr std::string_view kCandidateProjectsFrom =
    " FROM ({}) candidates STRAIGHT_JOIN projects p ON p.project_id = candidates.id WHERE p.status = "
    "'approved'";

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
    "SELECT project_id, COALESCE(resource_type, ''), COALESCE(name, ''), COALESCE(description, ''), "
    "COALESCE(detail, ''), COALESCE(github_url, ''), COALESCE(category, ''), COALESCE(cover, ''), views, "
    "collections, created_at FROM projects WHERE project_id = ? AND status = 'approved'";
constexpr std::string_view kTechOfProject =
    "SELECT tech FROM project_tech_stack WHERE project_id = ? ORDER BY id";
constexpr std::string_view kImagesOfProject =
    "SELECT image_url FROM project_images WHERE project_id = ? ORDER BY sort_order, id";
constexpr std::string_view kAuthorsOfProject =
    "SELECT u.id, COALESCE(u.nickname, u.username) as name, COALESCE(u.avatar, '') as avatar, u.username "
    "FROM project_authors pa JOIN users u ON pa.user_id = u.id WHERE pa.project_id = ? ORDER BY pa.user_id";
constexpr std::string_view kCommentsOfProject =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'project' AND resource_id = ? AND deleted_at IS "
    "NULL";
constexpr std::string_view kCollectionsOfProject =
    "SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = ?";

// Every ordering ends with the project id, so that rows with equal keys keep
// one order and offset pages neither repeat nor skip a project.
std::string_view ProjectOrder(std::string_view sort) {
  if (sort == "loves" || sort == "最多点赞") return " ORDER BY p.loves DESC, p.project_id DESC";
  if (sort == "views" || sort == "最多浏览") return " ORDER BY p.views DESC, p.project_id DESC";
  if (sort == "collections" || sort == "最多收藏") {
    return " ORDER BY (SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = "
           "p.project_id) DESC, p.project_id DESC";
  }
  return " ORDER BY p.created_at DESC, p.project_id DESC";
}

// The texts of kProjectColumns and kProjectByID read NULL as "".
Result<void> ScanProjectSummary(const db::Row& row, model::ProjectSummary& p) {
  DateTime created_at;
  auto scanned = row.Scan(p.id, p.type, p.name, p.description, p.category, p.cover, p.views, p.loves,
                          p.collections, created_at);
  if (!scanned) return scanned;
  p.createdDate = FormatDate(created_at);
  return {};
}

// The list fails on a row it cannot read; the search leaves the row out.
Result<bool> ScanOrFail(const db::Row& row, model::ProjectSummary& p) {
  if (auto scanned = ScanProjectSummary(row, p); !scanned)
    return wrap("failed to scan project", scanned.error());
  return true;
}

Result<bool> ScanOrSkip(const db::Row& row, model::ProjectSummary& p) {
  return static_cast<bool>(ScanProjectSummary(row, p));
}

Result<void> AttachProjectLists(const Context& ctx, db::Conn& conn,
                                std::vector<model::ProjectSummary>& page) {
  auto ids = IDsOf(page);
  auto tech = UnlessCancelled(ctx, TextListsByID(conn, kTechOfProjects, ids), {});
  if (!tech) return tech.error();
  auto authors = UnlessCancelled(ctx, TextListsByID(conn, kAuthorsOfProjects, ids), {});
  if (!authors) return authors.error();
  for (auto& p : page) {
    p.technologies = ListOf(*tech, p.id);
    p.authors = ListOf(*authors, p.id);
  }
  return {};
}

// The authors of one project; an author row that cannot be read is left out.
Result<std::vector<model::ProjectAuthor>> AuthorsOf(db::Conn& conn, std::int64_t project_id) {
  auto rows = conn.Query(kAuthorsOfProject, {project_id});
  if (!rows) return rows.error();
  std::vector<model::ProjectAuthor> authors;
  for (const auto& row : *rows) {
    model::ProjectAuthor a;
    std::optional<std::string> name, avatar;
    if (!row.Scan(a.id, name, avatar, a.username)) continue;
    a.name = name.value_or("");
    a.avatar = avatar.value_or("");
    authors.push_back(std::move(a));
  }
  return authors;
}

// The detail's row and its follow-up reads; a follow-up that fails shows an
// empty list, a count of 0, or the stored counter.
Result<void> FillProjectDetail(const Context& ctx, db::Conn& conn, const db::Row& row,
                               std::string_view project_id, model::ProjectDetail& p) {
  std::int64_t stored_collections = 0;
  DateTime created_at;
  auto scanned = row.Scan(p.id, p.type, p.name, p.description, p.detail, p.github, p.category, p.cover,
                          p.views, stored_collections, created_at);
  if (!scanned) return scanned;
  p.createdDate = FormatDate(created_at);
  if (auto read = ReadInto(ctx, TextList(conn, kTechOfProject, {p.id}), p.technologies); !read) return read;
  if (auto read = ReadInto(ctx, TextList(conn, kImagesOfProject, {p.id}), p.images); !read) return read;
  if (auto read = ReadInto(ctx, AuthorsOf(conn, p.id), p.authors); !read) return read;
  if (auto read = ReadInto(ctx, CountOn(conn, kCommentsOfProject, {p.id}), p.comments); !read) return read;
  return ReadInto(ctx, CountOn(conn, kCollectionsOfProject, {project_id}), p.collections, stored_collections);
}

constexpr std::string_view kInsertProject =
    "INSERT INTO projects (resource_type, name, description, detail, github_url, category, cover, status, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), NOW())";
// List inserts up to their rows; InsertEach adds the rows of each statement.
constexpr std::string_view kInsertTechs = "INSERT INTO project_tech_stack (project_id, tech) VALUES ";
constexpr std::string_view kInsertProjectImages =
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

// Inserts the tech stack and the images of a project, the images with
// their positions.
Result<void> InsertLists(db::Tx& tx, const db::Param& id, const model::ProjectUploadRequest& project) {
  if (auto done = InsertEach(tx, kInsertTechs, id, project.TechStack); !done) return done;
  return InsertEach(tx, kInsertProjectImages, id, project.Images, true);
}

// The statements of one upload, run inside its transaction; gives the new
// project's id.
Result<std::int64_t> InsertProject(db::Tx& tx, std::int64_t user_id,
                                   const model::ProjectUploadRequest& project) {
  auto inserted = tx.Exec(kInsertProject, {kind::kProject.word, project.Name, project.Description,
                                           project.Detail, project.Github, project.Category, ""});
  if (!inserted) return wrap("failed to insert project", inserted.error());
  std::int64_t id = inserted->last_insert_id;
  if (id <= 0) return Error{"failed to get project ID: no generated id"};
  if (auto done = InsertLists(tx, id, project); !done) return done.error();
  // An author row that cannot be written is left out; the project stays.
  (void)tx.Exec(kInsertAuthor, {id, user_id});
  return id;
}

// The statements of one update, run inside its transaction: the author test
// first, so that the check and the writes see one state of the project. A
// failed delete of the old lists fails the update (and so rolls it back)
// rather than leave the old and the new lists side by side.
Result<void> UpdateProject(db::Tx& tx, std::int64_t user_id, std::string_view project_id,
                           const model::ProjectUploadRequest& project) {
  // A test that cannot be read refuses as well (InTx still sees a deadlock
  // on the transaction itself and runs the body again).
  auto authors = tx.QueryRow(kAuthorCount, {project_id, user_id});
  if (!authors) return Error{std::string(kNotAuthor), 0, ErrorKind::Forbidden, authors.error().message};
  std::int64_t count = 0;
  if (*authors) {
    if (auto scanned = (**authors).Scan(count); !scanned) {
      return Error{std::string(kNotAuthor), 0, ErrorKind::Forbidden, scanned.error().message};
    }
  }
  if (count == 0) return Forbidden(std::string(kNotAuthor));
  auto updated = tx.Exec(kUpdateProject, {project.Name, project.Description, project.Detail, project.Github,
                                          project.Category, project_id});
  if (!updated) return wrap("failed to update project", updated.error());
  if (auto deleted = tx.Exec(kDeleteTech, {project_id}); !deleted)
    return wrap("failed to delete tech stack", deleted.error());
  if (auto deleted = tx.Exec(kDeleteImages, {project_id}); !deleted)
    return wrap("failed to delete images", deleted.error());
  return InsertLists(tx, project_id, project);
}

class projectRepository final : public ProjectRepository {
 public:
  projectRepository(std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions)
      : db_(std::move(db)), large_submissions_(std::move(large_submissions)) {}

  Result<std::vector<model::ProjectSummary>> GetProjects(const Context& ctx, std::string_view category,
                                                         const std::vector<std::string>& technologies,
                                                         std::string_view sort,
                                                         model::Page page) const override {
    std::string sql(kProjectColumns);
    sql += kProjectsFrom;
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
    sql += ProjectOrder(sort);
    return ReadPage<model::ProjectSummary>(*db_, ctx, sql, params, page, "failed to query projects",
                                           ScanOrFail, AttachProjectLists);
  }

  Result<std::vector<model::ProjectSummary>> Search(const Context& ctx, std::string_view keyword,
                                                    const std::vector<std::string>& categories,
                                                    model::Page page) const override {
    auto grams =
        PayingGrams(*db_, ctx, kProjectGrams, gramCounts_, RequiredGrams(keyword), page.offset, page.limit);
    if (!grams) return wrap("failed to search projects", grams.error());
    bool indexed = !grams->empty();
    std::string sql(kProjectColumns);
    db::Params params;
    if (indexed) {
      sql += fmt::format(kCandidateProjectsFrom, CandidatesSql(kProjectGrams, grams->size()));
      params.assign(grams->begin(), grams->end());
    } else {
      sql += kProjectsFrom;
    }
    if (!keyword.empty()) {
      auto pattern = LikePattern(keyword);
      sql += kKeywordMatch;
      params.insert(params.end(), {pattern, pattern, pattern});
    }
    if (!categories.empty()) {
      sql += " AND p.category IN (" + db::Placeholders(categories.size()) + ")";
      for (const auto& c : categories) params.emplace_back(c);
    }
    sql += " ORDER BY p.created_at DESC, p.project_id DESC";
    return ReadPage<model::ProjectSummary>(*db_, ctx, sql, params, page, "failed to search projects",
                                           ScanOrSkip, AttachProjectLists);
  }

  Result<std::optional<model::ProjectDetail>> GetDetail(const Context& ctx,
                                                        std::string_view project_id) const override {
    return ReadDetail<model::ProjectDetail>(*db_, ctx, kProjectByID, project_id, "failed to get project",
                                            FillProjectDetail);
  }

  Result<model::Submission> Create(const Context& ctx, std::int64_t user_id,
                                   const model::ProjectUploadRequest& project) const override {
    return StoreSubmission(*db_, ctx, *large_submissions_, project.TechStack.size() + project.Images.size(),
                           user_id, [&](db::Tx& tx) { return InsertProject(tx, user_id, project); });
  }

  Result<std::optional<model::ProjectDetail>> Update(
      const Context& ctx, std::int64_t user_id, std::string_view project_id,
      const model::ProjectUploadRequest& project) const override {
    auto stored =
        InTransaction(*db_, ctx, *large_submissions_, project.TechStack.size() + project.Images.size(),
                      [&](db::Tx& tx) { return UpdateProject(tx, user_id, project_id, project); });
    if (!stored) return stored.error();
    // Only an approved project has a detail; for any other, and when the
    // read fails, the reply shows none.
    auto detail = GetDetail(ctx, project_id);
    if (!detail) return std::optional<model::ProjectDetail>();
    return std::move(*detail);
  }

 private:
  std::shared_ptr<db::Database> db_;
  mutable GramCounts gramCounts_;  // the index's lately counted runs
  std::shared_ptr<ConcurrencyLimit> large_submissions_;
};

}  // namespace

std::shared_ptr<ProjectRepository> NewProjectRepository(std::shared_ptr<db::Database> db,
                                                        std::shared_ptr<ConcurrencyLimit> large_submissions) {
  return std::make_shared<projectRepository>(std::move(db), std::move(large_submissions));
}

}  // namespace lorvane::repository
