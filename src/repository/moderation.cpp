#include "repository/moderation.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "repository/catalogue.hpp"

namespace lorvane::repository {

namespace {

// Every kind's page reads the same columns, NULL where the kind has none:
// id, name, link, description, category, github_url, status, created_at,
// audit_time, reject_reason, the uploader's name. Every ordering ends with
// the item's id, so that items created in the same second keep one order
// and offset pages neither repeat nor skip one.
struct Queue {
  std::string_view page = {};         // (limit, offset)
  std::string_view lists = {};        // (item id, text) rows of the page's items
  bool listIsCategory = false;        // the first text is the category, else the texts are the tags
  std::string_view failure = {};      // wraps a failed page read
  std::string_view scanFailure = {};  // a row that cannot be read ends the page; empty: it is left out
};

// The status of a tool in the queue is the word the page selects by, as
// written, not the stored spelling that matched it.
constexpr Queue kToolQueue{
    .page =
        "SELECT t.resource_id, t.resource_name, t.resource_link, t.description, t.category, NULL, "
        "'pending', t.created_at, NULL, NULL, u.username FROM tools t LEFT JOIN users u ON "
        "t.submitter_id = u.id WHERE t.status = 'pending' ORDER BY t.created_at DESC, t.resource_id "
        "DESC LIMIT ? OFFSET ?",
    .lists = "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({}) ORDER BY tool_id, id",
    .failure = "failed to query pending tools",
    .scanFailure = "failed to scan tool"};

// One row per contributor whose account exists; a course whose contributors
// are all gone still gets one row, without a name. Joined through the
// contributor rows (one per course and user) rather than testing every user
// against every course, which took seconds with a few thousand of each.
constexpr Queue kCourseQueue{
    .page =
        "SELECT c.course_id, c.name, NULL, NULL, NULL, NULL, NULL, c.created_at, NULL, NULL, "
        "u.username FROM courses c LEFT JOIN (course_contributors cc JOIN users u ON u.id = cc.user_id) "
        "ON cc.course_id = c.course_id WHERE c.course_id IN (SELECT "
        "DISTINCT course_id FROM course_contributors) ORDER BY c.created_at DESC, c.course_id DESC, u.id "
        "LIMIT ? OFFSET ?",
    .lists =
        "SELECT course_id, category FROM course_categories WHERE course_id IN ({}) ORDER BY course_id, id",
    .listIsCategory = true,
    .failure = "failed to query pending courses"};

constexpr Queue kProjectQueue{
    .page =
        "SELECT p.project_id, p.name, NULL, p.description, p.category, p.github_url, p.status, "
        "p.created_at, p.audit_time, p.reject_reason, (SELECT u.username FROM project_authors pa2 JOIN "
        "users u ON pa2.user_id = u.id WHERE pa2.project_id = p.project_id ORDER BY pa2.user_id LIMIT 1) "
        "as username FROM projects p WHERE p.status = 'pending' ORDER BY p.created_at DESC, p.project_id "
        "DESC LIMIT ? OFFSET ?",
    .lists =
        "SELECT project_id, tech FROM project_tech_stack WHERE project_id IN ({}) ORDER BY project_id, id",
    .failure = "failed to query pending projects"};

const Queue& QueueOf(const kind::Kind& kind) {
  static constexpr const Queue* kQueues[] = {&kToolQueue, &kCourseQueue, &kProjectQueue};
  return *kQueues[static_cast<std::size_t>(kind.id)];
}

Result<void> ScanEntry(const db::Row& row, model::QueueEntry& e) {
  std::optional<std::string> name, link, description, category, github, status, reason, uploader;
  auto scanned = row.Scan(e.id, name, link, description, category, github, status, e.created, e.audited,
                          reason, uploader);
  if (!scanned) return scanned;
  for (auto [to, from] : {std::pair{&e.name, &name},
                          {&e.link, &link},
                          {&e.description, &description},
                          {&e.category, &category},
                          {&e.github, &github},
                          {&e.status, &status},
                          {&e.rejectReason, &reason},
                          {&e.uploader, &uploader}}) {
    *to = from->value_or("");
  }
  return {};
}

constexpr std::string_view kHasColumn =
    "SELECT COUNT(*) > 0 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
    "AND COLUMN_NAME = ?";
constexpr std::string_view kLastLoggedStatus =
    "SELECT new_status FROM resource_status_logs WHERE resource_type = ? AND resource_id = ? "
    "ORDER BY operate_time DESC, id DESC LIMIT 1";
constexpr std::string_view kLogReview =
    "INSERT INTO resource_status_logs (resource_type, resource_id, old_status, new_status, operator_id, "
    "operate_time, reject_reason) VALUES (?, ?, ?, ?, 0, NOW(), ?)";

// A failed statement counts as "no", as the column may simply be unreadable.
bool HasColumn(db::Conn& conn, const kind::Kind& kind, std::string_view column) {
  auto row = conn.QueryRow(kHasColumn, {kind.table, column});
  if (!row || !*row) return false;
  bool has = false;
  return (*row)->Scan(has) && has;
}

// "UPDATE <table> SET status = ?, audit_time = NOW()[, reject_reason = ?]
// WHERE <key> = ?" and its parameters.
std::pair<std::string, db::Params> StatusStatement(const kind::Kind& kind, const model::StatusUpdate& update,
                                                   bool with_reason) {
  // Built whole rather than appended to: GCC 12 misreads the appends as
  // overflowing writes (-Wstringop-overflow, -Warray-bounds).
  db::Params params = with_reason ? db::Params{update.status, update.reason, update.itemId}
                                  : db::Params{update.status, update.itemId};
  std::string_view reason = with_reason ? ", reject_reason = ?" : "";
  return {fmt::format("UPDATE {} SET status = ?, audit_time = NOW(){} WHERE {} = ?", kind.table, reason,
                      kind.key),
          std::move(params)};
}

// The steps are separate statements on one connection: the column questions
// let the table go without moderation columns, and the log is written either
// way.
Result<void> SetLoggedStatus(db::Database& db, const Context& ctx, const kind::Kind& kind,
                             const model::StatusUpdate& update) {
  auto failed = fmt::format("failed to update {} status", kind.word);
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap(failed, conn.error());
  if (HasColumn(*conn, kind, "status")) {
    bool with_reason = !update.reason.empty() && HasColumn(*conn, kind, "reject_reason");
    auto [sql, params] = StatusStatement(kind, update, with_reason);
    if (auto res = conn->Exec(sql, params); !res) return wrap(failed, res.error());
  }
  // A failed read, like no log row, gives the status an item starts with.
  std::string previous = "pending";
  if (auto row = conn->QueryRow(kLastLoggedStatus, {kind.word, update.itemId}); row && *row) {
    std::optional<std::string> last;
    if ((*row)->Scan(last) && last) previous = *last;
  }
  auto logged = conn->Exec(kLogReview, {kind.word, update.itemId, previous, update.status, update.reason});
  if (!logged) return wrap("failed to log status change", logged.error());
  return {};
}

class moderationRepository final : public ModerationRepository {
 public:
  explicit moderationRepository(std::shared_ptr<db::Database> db) : db_(std::move(db)) {}

  Result<std::vector<model::QueueEntry>> GetPending(const Context& ctx, const kind::Kind& kind,
                                                    model::PageWindow window) const override {
    return PendingOf(*db_, ctx, kind, window);
  }
  Result<void> UpdateStatus(const Context& ctx, const kind::Kind& kind,
                            const model::StatusUpdate& update) const override {
    return SetStatusOf(*db_, ctx, kind, update);
  }

 private:
  std::shared_ptr<db::Database> db_;
};

}  // namespace

Result<std::vector<model::QueueEntry>> PendingOf(db::Database& db, const Context& ctx, const kind::Kind& kind,
                                                 model::PageWindow window) {
  const Queue& q = QueueOf(kind);
  if (auto ok = CheckPaging(window.offset, window.limit); !ok) return wrap(q.failure, ok.error());
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap(q.failure, conn.error());
  auto rows = conn->Query(q.page, {window.limit, window.offset});
  if (!rows) return wrap(q.failure, rows.error());
  std::vector<model::QueueEntry> entries;
  entries.reserve(rows->size());
  std::vector<std::int64_t> ids;
  for (const auto& row : *rows) {
    model::QueueEntry e;
    e.kind = &kind;
    if (auto scanned = ScanEntry(row, e); !scanned) {
      if (q.scanFailure.empty()) continue;
      return wrap(q.scanFailure, scanned.error());
    }
    ids.push_back(e.id);
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return entries;
  // A failed list read leaves every entry without its list, as no rows would.
  auto lists = UnlessCancelled(
      ctx, q.listIsCategory ? FirstTextByID(*conn, q.lists, ids) : TextListsByID(*conn, q.lists, ids), {});
  if (!lists) return lists.error();
  for (auto& e : entries) {
    auto found = lists->find(e.id);
    if (found == lists->end()) continue;
    if (q.listIsCategory) {
      e.category = found->second.front();
    } else {
      e.tags = found->second;
    }
  }
  return entries;
}

Result<void> SetStatusOf(db::Database& db, const Context& ctx, const kind::Kind& kind,
                         const model::StatusUpdate& update) {
  if (!kind.tracksStatus) return SetLoggedStatus(db, ctx, kind, update);
  auto [sql, params] = StatusStatement(kind, update, !update.reason.empty());
  auto res = db.Exec(ctx, sql, params);
  if (!res) return res.error();
  return {};
}

std::shared_ptr<ModerationRepository> NewModerationRepository(std::shared_ptr<db::Database> db) {
  return std::make_shared<moderationRepository>(std::move(db));
}

}  // namespace lorvane::repository
