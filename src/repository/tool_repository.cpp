#include "repository/tool_repository.hpp"

#include <boost/json/array.hpp>
#include <map>
#include <optional>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"
#include "repository/submission.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kListColumns =
    "t.resource_id, t.resource_type, t.resource_name, t.description, t.category, t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = "
    "t.resource_id), 0) "
    "as collections, t.loves, t.created_at, t.status, u.username";

constexpr std::string_view kListFrom =
    " FROM tools t LEFT JOIN users u ON t.submitter_id = u.id WHERE t.status = 'approved'";

// A tool matches once, however many of its tags match: the tag test is an
// EXISTS rather than a join, which spares a temporary table of every
// (tool, tag) pair on each search.
constexpr std::string_view kSearchFrom =
    " FROM tools t LEFT JOIN users u ON t.submitter_id = u.id"
    " WHERE t.status = 'approved' AND (t.resource_name LIKE ? OR t.description LIKE ? OR"
    " t.description_detail LIKE ? OR"
    " EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag LIKE ?))";

// The lists of a whole page, one statement each; the order within a tool is
// the order the single-tool reads give (tags as stored, images by
// sort_order).
constexpr std::string_view kTagsOfTools =
    "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({}) ORDER BY tool_id, id";
constexpr std::string_view kImagesOfTools =
    "SELECT tool_id, image_url FROM tool_images WHERE tool_id IN ({}) ORDER BY tool_id, sort_order, id";
constexpr std::string_view kContributorsOfTools =
    "SELECT tc.tool_id, u.username FROM tool_contributors tc JOIN users u ON tc.user_id = u.id "
    "WHERE tc.tool_id IN ({}) ORDER BY tc.tool_id, tc.user_id";

constexpr std::string_view kToolByID =
    "SELECT resource_id, resource_type, resource_name, resource_link, description, description_detail, "
    "category, "
    "views, collections, loves, created_at, status FROM tools WHERE resource_id = ? AND status = 'approved'";
constexpr std::string_view kTagsOfTool = "SELECT tag FROM tool_tags WHERE tool_id = ? ORDER BY id";
constexpr std::string_view kImagesOfTool =
    "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order, id";
constexpr std::string_view kCommentCount =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'tool' AND resource_id = ? AND deleted_at IS NULL";
constexpr std::string_view kCollectionCount =
    "SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = ?";
constexpr std::string_view kLikes = "SELECT loves FROM tools WHERE resource_id = ?";
constexpr std::string_view kUserLikeCount =
    "SELECT COUNT(*) FROM likes WHERE user_id = ? AND resource_type = 'tool' AND resource_id = ?";
constexpr std::string_view kUserCollectCount =
    "SELECT COUNT(*) FROM collections WHERE user_id = ? AND resource_type = 'tool' AND resource_id = ?";

constexpr std::string_view kInsertTool =
    "INSERT INTO tools (resource_type, resource_name, resource_link, description, description_detail, "
    "category, submitter_id, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), "
    "NOW())";
// List inserts up to their rows; InsertEach adds the rows of each statement.
constexpr std::string_view kInsertTags = "INSERT INTO tool_tags (tool_id, tag) VALUES ";
constexpr std::string_view kInsertImages = "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES ";
constexpr std::string_view kInsertContributor =
    "INSERT INTO tool_contributors (tool_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE tool_id=tool_id";

// The statements of one submission, run inside its transaction; gives the
// new tool's id.
Result<std::int64_t> InsertTool(db::Tx& tx, std::int64_t user_id, const RecordMap& tool) {
  auto inserted = tx.Exec(
      kInsertTool, {"tool", TextField(tool, "name"), TextField(tool, "link"), TextField(tool, "description"),
                    TextField(tool, "description_detail"), TextField(tool, "category"), user_id});
  if (!inserted) return wrap("failed to insert tool", inserted.error());
  std::int64_t id = inserted->last_insert_id;
  if (id <= 0) return Error{"failed to get tool ID: no generated id"};
  if (auto tags = TextListField(tool, "tags")) {
    if (auto done = InsertEach(tx, kInsertTags, id, *tags); !done) return done.error();
  }
  if (auto images = TextListField(tool, "images")) {
    if (auto done = InsertEach(tx, kInsertImages, id, *images, true); !done) return done.error();
  }
  (void)tx.Exec(kInsertContributor, {id, user_id});
  return id;
}

std::string_view OrderFor(std::string_view sort) {
  if (sort == "loves" || sort == "最多点赞") return " ORDER BY t.loves DESC";
  if (sort == "views" || sort == "最多浏览") return " ORDER BY t.views DESC";
  if (sort == "collections" || sort == "最多收藏") {
    return " ORDER BY (SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = "
           "t.resource_id) DESC";
  }
  return " ORDER BY t.created_at DESC";
}

// One row of the list or search statement, before its lists are attached.
struct ToolRow {
  std::int64_t id = 0;
  std::optional<std::string> type, name, description, category, username;
  std::int64_t views = 0, collections = 0, loves = 0;
  DateTime created_at;
  std::string status;
};

Result<std::vector<ToolRow>> ScanRows(const db::Rows& rows) {
  std::vector<ToolRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    ToolRow r;
    auto scanned = row.Scan(r.id, r.type, r.name, r.description, r.category, r.views, r.collections, r.loves,
                            r.created_at, r.status, r.username);
    if (!scanned) return wrap("failed to scan tool", scanned.error());
    out.push_back(std::move(r));
  }
  return out;
}

// first_image_only: the search shows at most the first image, and [] rather
// than null when there is none.
Result<std::vector<RecordMap>> BuildRows(const Context& ctx, db::Conn& conn, const std::vector<ToolRow>& rows,
                                         bool first_image_only) {
  std::vector<RecordMap> out;
  if (rows.empty()) return out;
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);

  auto tags = UnlessCancelled(ctx, TextListsByID(conn, kTagsOfTools, ids), {});
  if (!tags) return tags.error();
  auto contributors = UnlessCancelled(ctx, TextListsByID(conn, kContributorsOfTools, ids), {});
  if (!contributors) return contributors.error();
  auto images = UnlessCancelled(
      ctx,
      first_image_only ? FirstTextByID(conn, kImagesOfTools, ids) : TextListsByID(conn, kImagesOfTools, ids),
      {});
  if (!images) return images.error();

  out.reserve(rows.size());
  for (const auto& r : rows) {
    RecordMap m;
    m.reserve(12);  // its keys, so the map never grows on the way
    m["resourceId"] = r.id;
    m["resourceType"] = r.type.value_or("");
    m["resourceName"] = r.name.value_or("");
    m["description"] = r.description.value_or("");
    m["catagory"] = r.category.value_or("");
    m["tags"] = ListOrNull(*tags, r.id);
    m["image"] = first_image_only ? ListOrEmpty(*images, r.id) : ListOrNull(*images, r.id);
    m["contributors"] = ListOrNull(*contributors, r.id);
    m["views"] = r.views;
    m["loves"] = r.loves;
    m["collections"] = r.collections;
    m["createdat"] = FormatDate(r.created_at);
    out.push_back(std::move(m));
  }
  return out;
}

class toolRepository final : public ToolRepository {
 public:
  toolRepository(std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions)
      : db_(db),
        large_submissions_(std::move(large_submissions)),
        marks_(db, kToolKind),
        threads_(std::move(db), kToolThreads) {}

  Result<std::vector<RecordMap>> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                          const std::vector<std::string>& tags, std::string_view sort,
                                          std::string_view cursor, std::int64_t page_size) const override {
    if (auto ok = CheckPaging(0, page_size); !ok) return wrap("failed to query tools", ok.error());
    std::string sql = "SELECT ";
    sql += kListColumns;
    sql += kListFrom;
    db::Params params;
    if (!categories.empty()) {
      sql += " AND t.category IN (" + db::Placeholders(categories.size()) + ")";
      for (const auto& c : categories) params.emplace_back(c);
    }
    if (!tags.empty()) {
      sql += " AND EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag IN (" +
             db::Placeholders(tags.size()) + "))";
      for (const auto& t : tags) params.emplace_back(t);
    }
    AppendCursor(sql, params, cursor, "t.created_at");
    sql += OrderFor(sort);
    sql += " LIMIT ?";
    params.emplace_back(page_size);

    return QueryPage(ctx, sql, params, "failed to query tools", false);
  }

  Result<std::vector<RecordMap>> Search(const Context& ctx, std::string_view keyword, std::string_view cursor,
                                        std::int64_t page_size) const override {
    if (auto ok = CheckPaging(0, page_size); !ok) return wrap("failed to search tools", ok.error());
    // The keyword is a LIKE pattern as typed: "%" and "_" in it are wildcards.
    std::string pattern;
    pattern.reserve(keyword.size() + 2);
    pattern.append("%").append(keyword).append("%");
    std::string sql = "SELECT ";
    sql += kListColumns;
    sql += kSearchFrom;
    db::Params params{pattern, pattern, pattern, pattern};
    AppendCursor(sql, params, cursor, "t.created_at");
    sql += " ORDER BY t.created_at DESC LIMIT ?";
    params.emplace_back(page_size);

    return QueryPage(ctx, sql, params, "failed to search tools", true);
  }

  Result<RecordMap> GetByID(const Context& ctx, std::string_view tool_id) const override {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap("failed to get tool", conn.error());
    auto row = conn->QueryRow(kToolByID, {tool_id});
    if (!row) return wrap("failed to get tool", row.error());
    if (!*row) return Error{"tool not found"};

    std::int64_t id = 0, views = 0, stored_collections = 0, loves = 0;
    std::optional<std::string> type, name, link, description, detail, category;
    DateTime created_at;
    std::string status;
    auto scanned = (*row)->Scan(id, type, name, link, description, detail, category, views,
                                stored_collections, loves, created_at, status);
    if (!scanned) return wrap("failed to get tool", scanned.error());

    auto tags = UnlessCancelled(ctx, TextList(*conn, kTagsOfTool, {id}), boost::json::value(nullptr));
    if (!tags) return wrap("failed to get tool", tags.error());
    auto images = UnlessCancelled(ctx, TextList(*conn, kImagesOfTool, {id}), boost::json::value(nullptr));
    if (!images) return wrap("failed to get tool", images.error());
    // A failed count shows the stored counter or 0.
    auto comments = UnlessCancelled(ctx, CountOn(*conn, kCommentCount, {tool_id}), std::int64_t{0});
    if (!comments) return wrap("failed to get tool", comments.error());
    auto collections = UnlessCancelled(ctx, CountOn(*conn, kCollectionCount, {tool_id}), stored_collections);
    if (!collections) return wrap("failed to get tool", collections.error());

    RecordMap m;
    m["resourceId"] = id;
    m["resourceType"] = type.value_or("");
    m["resourceName"] = name.value_or("");
    m["resourceLink"] = link.value_or("");
    m["description"] = description.value_or("");
    m["description_detail"] = detail.value_or("");
    m["catagory"] = category.value_or("");
    m["image"] = std::move(*images);
    m["tags"] = std::move(*tags);
    m["views"] = views;
    m["collections"] = *collections;
    m["loves"] = loves;
    m["isliked"] = false;
    m["iscollected"] = false;
    m["comment_count"] = *comments;
    m["comments"] = boost::json::array{};
    m["createdDate"] = FormatDate(created_at);
    return m;
  }

  Result<RecordMap> Create(const Context& ctx, std::int64_t user_id, const RecordMap& tool) const override {
    std::int64_t id = 0;
    auto stored = InTransaction(*db_, ctx, *large_submissions_, ListRows(tool, {"tags", "images"}),
                                [&](db::Tx& tx) -> Result<void> {
                                  auto inserted = InsertTool(tx, user_id, tool);
                                  if (!inserted) return inserted.error();
                                  id = *inserted;
                                  return {};
                                });
    if (!stored) return stored.error();
    RecordMap reply = PendingReply(id, "tool");
    reply["resource"] = TextField(tool, "link");
    reply["submitor"] = UsernameOf(*db_, ctx, user_id);
    return reply;
  }

  Result<std::int64_t> GetCollectionCount(const Context& ctx, std::string_view tool_id) const override {
    auto count = Count(ctx, kCollectionCount, {tool_id});
    if (!count) return wrap("failed to get collection count", count.error());
    return count;
  }

  Result<std::int64_t> GetLikes(const Context& ctx, std::string_view tool_id) const override {
    auto row = db_->QueryRow(ctx, kLikes, {tool_id});
    if (!row) return row.error();
    if (!*row) return Error{"tool not found"};
    std::int64_t loves = 0;
    if (auto scanned = (*row)->Scan(loves); !scanned) return scanned.error();
    return loves;
  }

  Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                             std::string_view tool_id) const override {
    auto count = Count(ctx, kUserLikeCount, {user_id, tool_id});
    if (!count) return count.error();
    return *count > 0;
  }

  Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                std::string_view tool_id) const override {
    auto count = Count(ctx, kUserCollectCount, {user_id, tool_id});
    if (!count) return count.error();
    return *count > 0;
  }

  Result<void> AddLike(const Context& ctx, std::int64_t user_id, std::string_view tool_id) const override {
    return Change(ctx, {Mark::Like, true, "failed to add like"}, user_id, tool_id);
  }

  Result<void> RemoveLike(const Context& ctx, std::int64_t user_id, std::string_view tool_id) const override {
    return Change(ctx, {Mark::Like, false, "failed to remove like"}, user_id, tool_id);
  }

  Result<void> CollectTool(const Context& ctx, std::int64_t user_id,
                           std::string_view tool_id) const override {
    return Change(ctx, {Mark::Collection, true, "failed to collect tool"}, user_id, tool_id);
  }

  Result<void> UncollectTool(const Context& ctx, std::int64_t user_id,
                             std::string_view tool_id) const override {
    return Change(ctx, {Mark::Collection, false, "failed to uncollect tool"}, user_id, tool_id);
  }

  Result<void> AddView(const Context& ctx, std::string_view tool_id) const override {
    return marks_.AddView(ctx, tool_id);
  }

  Result<std::vector<RecordMap>> GetComments(const Context& ctx, std::string_view tool_id,
                                             std::int64_t offset, std::int64_t limit) const override {
    return threads_.Page(ctx, tool_id, offset, limit);
  }

  Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                               std::string_view content) const override {
    return threads_.Add(ctx, user_id, tool_id, content);
  }

  Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                                 std::string_view comment_id, std::string_view content) const override {
    return threads_.Reply(ctx, user_id, tool_id, comment_id, content);
  }

  Result<void> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                             std::string_view comment_id) const override {
    return threads_.Delete(ctx, user_id, tool_id, comment_id);
  }

  Result<void> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view tool_id,
                           std::string_view comment_id) const override {
    return threads_.DeleteReply(ctx, user_id, tool_id, comment_id);
  }

  Result<CommentLike> LikeComment(const Context& ctx, std::int64_t user_id,
                                  std::string_view comment_id) const override {
    return threads_.Like(ctx, user_id, comment_id);
  }

 private:
  // The tool replies read their counts separately, so the mark change needs
  // none.
  Result<void> Change(const Context& ctx, const MarkChange& change, std::int64_t user_id,
                      std::string_view tool_id) const {
    auto changed = marks_.Change(ctx, change, user_id, tool_id);
    if (!changed) return changed.error();
    return {};
  }

  // Runs a list or search statement and attaches each row's lists, all on one
  // connection.
  Result<std::vector<RecordMap>> QueryPage(const Context& ctx, const std::string& sql,
                                           const db::Params& params, std::string_view failure,
                                           bool first_image_only) const {
    auto conn = db_->Acquire(ctx);
    if (!conn) return wrap(failure, conn.error());
    auto rows = conn->Query(sql, params);
    if (!rows) return wrap(failure, rows.error());
    auto scanned = ScanRows(*rows);
    // Scanned, the statement's rows are no longer needed: a large page then
    // never holds them beside the reply it builds.
    *rows = db::Rows{};
    if (!scanned) return scanned.error();
    auto page = BuildRows(ctx, *conn, *scanned, first_image_only);
    if (!page) return wrap(failure, page.error());
    return page;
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

std::shared_ptr<ToolRepository> NewToolRepository(std::shared_ptr<db::Database> db,
                                                  std::shared_ptr<ConcurrencyLimit> large_submissions) {
  return std::make_shared<toolRepository>(std::move(db), std::move(large_submissions));
}

}  // namespace lorvane::repository
