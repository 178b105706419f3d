/*
 * Reads approved tools for list, search and detail pages, and stores a submitted tool with its
 * lists. GetTools and Search build one statement from the fixed fragments below plus filters, the
 * cursor and a LIMIT, then hand it to ReadPage with ScanToolSummary for each row and an attach
 * step that reads the whole page's tags, contributors and images in one statement per list. Search
 * first asks PayingGrams for index grams: when it gives any, candidate ids from the gram index are
 * joined to tools; otherwise the LIKE filter runs over the tools table. Create runs InsertTool
 * inside StoreSubmission's transaction.
 */
#include "repository/tool_repository.hpp"

#include <optional>

#include "repository/catalogue.hpp"
#include "repository/interactions.hpp"
#include "repository/moderation.hpp"
#include "repository/search_grams.hpp"
#include "repository/submission.hpp"

namespace lorvane::repository {

namespace {

// Column order is the order ScanToolSummary scans: id, type, name, description, category, views,
// collections, loves, created_at. The collections value is counted live from the collections table
// for each row, not read from a stored counter.
constexpr std::string_view kListColumns =
    "t.resource_id, COALESCE(t.resource_type, ''), COALESCE(t.resource_name, ''), "
    "COALESCE(t.description, ''), COALESCE(t.category, ''), t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = "
    "t.resource_id), 0) "
    "as collections, t.loves, t.created_at";

// GetTools appends its filters after this WHERE as further AND clauses, so every list shows only
// approved tools.
constexpr std::string_view kListFrom =
    " FROM tools t LEFT JOIN users u ON t.submitter_id = u.id WHERE t.status = 'approved'";

// A tool matches once, however many of its tags match: the tag test is an
// EXISTS rather than a join, which spares a temporary table of every
// (tool, tag) pair on each search.
constexpr std::string_view kSearchFrom = " FROM tools t";
// Begins with the users join so it can follow either the plain FROM or the candidates join. Its
// four LIKE placeholders are bound after any gram parameters, because the candidates subquery
// comes earlier in the statement text.
constexpr std::string_view kSearchWhere =
    " LEFT JOIN users u ON t.submitter_id = u.id"
    " WHERE t.status = 'approved' AND (t.resource_name LIKE ? OR t.description LIKE ? OR"
    " t.description_detail LIKE ? OR"
    " EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag LIKE ?))";
// Tools of equal creation time come in descending id: the order in which
// the status and time index, read backwards, gives them, so the ordered scan
// keeps its plan; named, so that the same rows come in the same order
// whether they were found by that scan, by a sort of the whole table or
// through the search index.
constexpr std::string_view kSearchOrder = " ORDER BY t.created_at DESC, t.resource_id DESC";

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

// Columns in the order FillToolDetail scans them; collections here is the stored counter, which
// the detail shows only when the live count cannot be read.
constexpr std::string_view kToolByID =
    "SELECT resource_id, COALESCE(resource_type, ''), COALESCE(resource_name, ''), COALESCE(resource_link, "
    "''), "
    "COALESCE(description, ''), COALESCE(description_detail, ''), COALESCE(category, ''), "
    "views, collections, loves, created_at FROM tools WHERE resource_id = ? AND status = 'approved'";
constexpr std::string_view kTagsOfTool = "SELECT tag FROM tool_tags WHERE tool_id = ? ORDER BY id";
constexpr std::string_view kImagesOfTool =
    "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order, id";
constexpr std::string_view kCommentsOfTool =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'tool' AND resource_id = ? AND deleted_at IS NULL";
constexpr std::string_view kCollectionsOfTool =
    "SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = ?";

// A new tool always starts as pending, with both times from the server's clock; InsertTool binds
// the seven placeholders in this order, the kind's word first.
constexpr std::string_view kInsertTool =
    "INSERT INTO tools (resource_type, resource_name, resource_link, description, description_detail, "
    "category, submitter_id, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), "
    "NOW())";
// List inserts up to their rows; InsertEach adds the rows of each statement.
constexpr std::string_view kInsertTags = "INSERT INTO tool_tags (tool_id, tag) VALUES ";
constexpr std::string_view kInsertToolImages =
    "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES ";
// The no-op update turns a repeated (tool, user) pair into a success instead of a duplicate-key
// error.
constexpr std::string_view kInsertToolContributor =
    "INSERT INTO tool_contributors (tool_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE tool_id=tool_id";

// The statements of one submission, run inside its transaction; gives the
// new tool's id.
Result<std::int64_t> InsertTool(db::Tx& tx, std::int64_t user_id, const model::ToolSubmitRequest& tool) {
  auto inserted = tx.Exec(kInsertTool, {kind::kTool.word, tool.Name, tool.Link, tool.Description,
                                        tool.DescriptionDetail, tool.Category, user_id});
  if (!inserted) return wrap("failed to insert tool", inserted.error());
  std::int64_t id = inserted->last_insert_id;
  // Without a generated id the list rows would belong to no tool, so the body fails and the
  // transaction commits nothing.
  if (id <= 0) return Error{"failed to get tool ID: no generated id"};
  // Tags take no position. InsertEach leaves out rows the server refuses; any other failure
  // returned here ends the body, and the whole submission rolls back.
  if (auto done = InsertEach(tx, kInsertTags, id, tool.Tags); !done) return done.error();
  // Images carry their index as sort_order: the third image gets 2 even when the first was
  // refused, so kImagesOfTool reads them back in request order.
  if (auto done = InsertEach(tx, kInsertToolImages, id, tool.Images, true); !done) return done.error();
  // A contributor row that cannot be written is left out; the tool stays.
  (void)tx.Exec(kInsertToolContributor, {id, user_id});
  return id;
}

// Accepts each sort as its English word or its Chinese label; any other text, the empty one
// included, sorts newest first. The cursor still compares created_at whichever order is chosen.
std::string_view ToolOrder(std::string_view sort) {
  if (sort == "loves" || sort == "最多点赞") return " ORDER BY t.loves DESC";
  if (sort == "views" || sort == "最多浏览") return " ORDER BY t.views DESC";
  if (sort == "collections" || sort == "最多收藏") {
    return " ORDER BY (SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = "
           "t.resource_id) DESC";
  }
  return " ORDER BY t.created_at DESC";
}

// The texts of kListColumns and kToolByID read NULL as "".
Result<bool> ScanToolSummary(const db::Row& row, model::ToolSummary& t) {
  DateTime created_at;
  auto scanned =
      row.Scan(t.id, t.type, t.name, t.description, t.category, t.views, t.collections, t.loves, created_at);
  if (!scanned) return wrap("failed to scan tool", scanned.error());
  t.createdDate = FormatDate(created_at);
  return true;
}

// The lists of a page's tools. first_image_only: the search shows at most
// the first image.
Result<void> AttachToolLists(const Context& ctx, db::Conn& conn, std::vector<model::ToolSummary>& page,
                             bool first_image_only) {
  // Three statements for the whole page instead of three per tool; each tool then takes its own
  // lists out of the results by its id.
  auto ids = IDsOf(page);
  auto tags = UnlessCancelled(ctx, TextListsByID(conn, kTagsOfTools, ids), {});
  if (!tags) return tags.error();
  auto contributors = UnlessCancelled(ctx, TextListsByID(conn, kContributorsOfTools, ids), {});
  if (!contributors) return contributors.error();
  // FirstTextByID keeps one image per tool for the search; the list pages read every image.
  auto images = UnlessCancelled(
      ctx,
      first_image_only ? FirstTextByID(conn, kImagesOfTools, ids) : TextListsByID(conn, kImagesOfTools, ids),
      {});
  if (!images) return images.error();
  for (auto& t : page) {
    t.tags = ListOf(*tags, t.id);
    t.images = ListOf(*images, t.id);
    t.contributors = ListOf(*contributors, t.id);
  }
  return {};
}

Result<void> AttachListLists(const Context& ctx, db::Conn& conn, std::vector<model::ToolSummary>& page) {
  return AttachToolLists(ctx, conn, page, false);
}

Result<void> AttachSearchLists(const Context& ctx, db::Conn& conn, std::vector<model::ToolSummary>& page) {
  return AttachToolLists(ctx, conn, page, true);
}

// The detail's row and its follow-up reads; a follow-up that fails shows an
// empty list, a count of 0, or the stored counter.
Result<void> FillToolDetail(const Context& ctx, db::Conn& conn, const db::Row& row, std::string_view tool_id,
                            model::ToolDetail& t) {
  DateTime created_at;
  // Handed to the last ReadInto as the value shown when the live collections count fails.
  std::int64_t stored_collections = 0;
  auto scanned = row.Scan(t.id, t.type, t.name, t.link, t.description, t.detail, t.category, t.views,
                          stored_collections, t.loves, created_at);
  if (!scanned) return scanned.error();
  t.createdDate = FormatDate(created_at);
  // Lists are read by the scanned numeric id, the counts by the id text from the path; the first
  // read that reports a failure ends the fill.
  if (auto read = ReadInto(ctx, TextList(conn, kTagsOfTool, {t.id}), t.tags); !read) return read;
  if (auto read = ReadInto(ctx, TextList(conn, kImagesOfTool, {t.id}), t.images); !read) return read;
  if (auto read = ReadInto(ctx, CountOn(conn, kCommentsOfTool, {tool_id}), t.comments); !read) return read;
  return ReadInto(ctx, CountOn(conn, kCollectionsOfTool, {tool_id}), t.collections, stored_collections);
}

// All methods are const; gramCounts_ is mutable so that the const Search can pass it to
// PayingGrams.
class toolRepository final : public ToolRepository {
 public:
  toolRepository(std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions)
      : db_(std::move(db)), large_submissions_(std::move(large_submissions)) {}

  Result<std::vector<model::ToolSummary>> GetTools(const Context& ctx,
                                                   const std::vector<std::string>& categories,
                                                   const std::vector<std::string>& tags,
                                                   std::string_view sort, std::string_view cursor,
                                                   std::int64_t page_size) const override {
    if (auto ok = CheckPaging(0, page_size); !ok) return wrap("failed to query tools", ok.error());
    std::string sql = "SELECT ";
    sql += kListColumns;
    sql += kListFrom;
    db::Params params;
    // Each category becomes one placeholder; an empty list adds no filter rather than matching
    // nothing.
    if (!categories.empty()) {
      sql += " AND t.category IN (" + db::Placeholders(categories.size()) + ")";
      for (const auto& c : categories) params.emplace_back(c);
    }
    // EXISTS keeps a tool once even when several of its tags are in the list; one matching tag is
    // enough.
    if (!tags.empty()) {
      sql += " AND EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag IN (" +
             db::Placeholders(tags.size()) + "))";
      for (const auto& t : tags) params.emplace_back(t);
    }
    // Parameters follow the placeholder order in the text: categories, tags, whatever AppendCursor
    // binds, then the limit. When AppendCursor adds nothing, two categories and one tag give c1,
    // c2, t1, page_size.
    AppendCursor(sql, params, cursor, "t.created_at");
    sql += ToolOrder(sort);
    sql += " LIMIT ?";
    params.emplace_back(page_size);

    return QueryPage(ctx, sql, params, "failed to query tools", false);
  }

  Result<std::vector<model::ToolSummary>> Search(const Context& ctx, std::string_view keyword,
                                                 std::string_view cursor,
                                                 std::int64_t page_size) const override {
    if (auto ok = CheckPaging(0, page_size); !ok) return wrap("failed to search tools", ok.error());
    auto pattern = LikePattern(keyword);
    // An empty gram list means the index is not used for this keyword, and the plain scan below
    // runs.
    auto grams = PayingGrams(*db_, ctx, kToolGrams, gramCounts_, RequiredGrams(keyword), 0, page_size);
    if (!grams) return wrap("failed to search tools", grams.error());
    bool indexed = !grams->empty();
    std::string sql = "SELECT ";
    sql += kListColumns;
    db::Params params;
    // Gram values go first in params because the candidates subquery precedes the WHERE;
    // STRAIGHT_JOIN makes the server read the candidates before tools instead of choosing its own
    // join order.
    if (indexed) {
      sql += " FROM (" + CandidatesSql(kToolGrams, grams->size()) +
             ") candidates STRAIGHT_JOIN tools t ON t.resource_id = candidates.id";
      params.assign(grams->begin(), grams->end());
    } else {
      sql += kSearchFrom;
    }
    sql += kSearchWhere;
    params.insert(params.end(), {pattern, pattern, pattern, pattern});
    AppendCursor(sql, params, cursor, "t.created_at");
    sql += kSearchOrder;
    sql += " LIMIT ?";
    params.emplace_back(page_size);

    return QueryPage(ctx, sql, params, "failed to search tools", true);
  }

  Result<std::optional<model::ToolDetail>> GetDetail(const Context& ctx,
                                                     std::string_view tool_id) const override {
    return ReadDetail<model::ToolDetail>(*db_, ctx, kToolByID, tool_id, "failed to get tool", FillToolDetail);
  }

  Result<model::Submission> Create(const Context& ctx, std::int64_t user_id,
                                   const model::ToolSubmitRequest& tool) const override {
    // list_rows counts tags plus images: 500 tags and 20 images give 520, above kLargeListRows of
    // 512, so this submission first waits for a large-submission slot.
    return StoreSubmission(*db_, ctx, *large_submissions_, tool.Tags.size() + tool.Images.size(), user_id,
                           [&](db::Tx& tx) { return InsertTool(tx, user_id, tool); });
  }

  Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                             std::string_view tool_id) const override {
    // The like and bookmark checks differ only in this flag: false here, true in CheckUserCollect.
    return UserMarked(*db_, ctx, kind::kTool, false, user_id, tool_id);
  }

  Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                std::string_view tool_id) const override {
    return UserMarked(*db_, ctx, kind::kTool, true, user_id, tool_id);
  }

 private:
  Result<std::vector<model::ToolSummary>> QueryPage(const Context& ctx, const std::string& sql,
                                                    const db::Params& params, std::string_view failure,
                                                    bool first_image_only) const {
    return ReadPage<model::ToolSummary>(*db_, ctx, sql, params, failure, ScanToolSummary,
                                        first_image_only ? AttachSearchLists : AttachListLists);
  }

  std::shared_ptr<db::Database> db_;
  mutable GramCounts gramCounts_;  // the index's lately counted runs
  // Shared with the other submitting repositories, so their large submissions take turns under one
  // limit.
  std::shared_ptr<ConcurrencyLimit> large_submissions_;
};

}  // namespace

std::shared_ptr<ToolRepository> NewToolRepository(std::shared_ptr<db::Database> db,
                                                  std::shared_ptr<ConcurrencyLimit> large_submissions) {
  return std::make_shared<toolRepository>(std::move(db), std::move(large_submissions));
}

}  // namespace lorvane::repository
