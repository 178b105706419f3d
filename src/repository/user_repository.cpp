/*
 * Stores and reads user accounts and serves a user's own views of items: profile and email
 * updates, a password replacement guarded by the current hash, bookmarks through the collection
 * helpers, the items a user submitted of each kind, ownership checks and the status-change log.
 * The SQL that differs by kind sits in three Owned records that OwnedOf picks by kind.id, in the
 * order tools, courses, projects. The login look-ups by email, nickname or username share
 * GetWithPassword and also read the password hash and its change time, which GetByID never reads.
 */
#include "repository/user_repository.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "repository/collection_list.hpp"

namespace lorvane::repository {

namespace {

// Ten placeholders, bound in Create's order; both times come from db_->Now() rather than the
// server's NOW().
constexpr std::string_view kInsertUser =
    "INSERT INTO users (username, nickname, email, password, avatar, description, face_photo, role, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kUserByID =
    "SELECT id, username, nickname, email, COALESCE(avatar, '') as avatar, "
    "COALESCE(description, '') as description, COALESCE(face_photo, '') as face_photo, role, created_at, "
    "updated_at FROM users WHERE id = ?";

// The look-ups used to log in also read the password hash.
constexpr std::string_view kUserWithPasswordBy =
    "SELECT id, username, nickname, email, password, COALESCE(avatar, '') as avatar, "
    "COALESCE(description, '') as description, COALESCE(face_photo, '') as face_photo, role, created_at, "
    "updated_at, password_changed_at FROM users WHERE ";

// The password = ? test makes this a compare-and-set: when the stored hash no longer equals the
// one the caller checked, no row changes and ReplacePassword gives false. The changer's token hash
// is stored as the bytes UNHEX makes of its hex text.
constexpr std::string_view kReplacePassword =
    "UPDATE users SET password = ?, updated_at = ?, password_changed_at = ?, password_token_hash = UNHEX(?) "
    "WHERE id = ? AND password = ?";

constexpr std::string_view kUpdateProfile =
    "UPDATE users SET nickname = ?, avatar = ?, description = ?, face_photo = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kUpdateEmail = "UPDATE users SET email = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kSetRole = "UPDATE users SET role = ?, updated_at = ? WHERE id = ?";

// The submitter's items of each kind. Every kind reads the same columns, NULL
// where the kind has none: id, name, category, semester, status,
// created_at, audit_time, reject_reason. "{}" takes the pending condition.
struct Owned {
  // Statement text with one user-id placeholder and "{}" where Items puts the condition.
  std::string_view items = {};
  std::string_view pending = {};  // empty: the kind's status is not tracked
  // (user id, item id): whether the user owns the item; no row or NULL when
  // the item cannot be found.
  std::string_view owns = {};
  // Text of the Forbidden error when owns gives 0.
  std::string_view notOwner = {};
};

// owns compares submitter_id with the user: 1 or 0, NULL when the tool has no submitter, and no
// row when the tool is missing.
constexpr Owned kOwnedTools{
    .items =
        "SELECT t.resource_id, t.resource_name, t.category, NULL, t.status, t.created_at, t.audit_time, "
        "t.reject_reason FROM tools t WHERE t.submitter_id = ?{} ORDER BY t.created_at DESC, "
        "t.resource_id DESC",
    .pending = " AND t.status = 'pending'",
    .owns = "SELECT submitter_id = ? FROM tools WHERE resource_id = ?",
    .notOwner = "unauthorized: user is not the submitter"};
// Courses track no status and have no ownership test: their pending list is always empty, and owns
// and notOwner stay empty.
constexpr Owned kOwnedCourses{
    .items =
        "SELECT c.course_id, c.name, NULL, c.semester, NULL, c.created_at, NULL, NULL FROM courses c WHERE "
        "EXISTS (SELECT 1 FROM course_contributors cc WHERE cc.course_id = c.course_id AND cc.user_id = "
        "?){} ORDER BY c.created_at DESC, c.course_id DESC"};
// An id that is no project is a project without this author.
constexpr Owned kOwnedProjects{
    .items =
        "SELECT p.project_id, p.name, p.category, NULL, p.status, p.created_at, p.audit_time, "
        "p.reject_reason FROM projects p WHERE EXISTS (SELECT 1 FROM project_authors pa WHERE "
        "pa.project_id = p.project_id AND pa.user_id = ?){} ORDER BY p.created_at DESC, p.project_id DESC",
    .pending = " AND p.status = 'pending'",
    .owns = "SELECT COUNT(*) > 0 FROM project_authors WHERE user_id = ? AND project_id = ?",
    .notOwner = "unauthorized: user is not the author"};

// Entry i serves the kind whose id is i, so the order tools, courses, projects must match the kind
// ids.
const Owned& OwnedOf(const kind::Kind& kind) {
  static constexpr const Owned* kOwned[] = {&kOwnedTools, &kOwnedCourses, &kOwnedProjects};
  return *kOwned[static_cast<std::size_t>(kind.id)];
}

// The comparison runs in the connection's collation, as a WHERE clause would.
constexpr std::string_view kIsApproved = "SELECT ? = 'approved'";
// operate_time comes from the server's NOW(), unlike the user writes, which bind db_->Now().
constexpr std::string_view kLogStatusChange =
    "INSERT INTO resource_status_logs (resource_type, resource_id, old_status, new_status, operator_id, "
    "operate_time) VALUES (?, ?, ?, ?, ?, NOW())";

// An item of the submitter's lists; a row that cannot be read is left out.
std::optional<model::OwnItem> OwnItemOf(const db::Row& row, const kind::Kind& kind) {
  model::OwnItem item;
  item.kind = &kind;
  std::optional<std::string> name, category, semester, status, reason;
  // NULL text columns scan into empty optionals and become "" below; a course row, whose category,
  // status and reason are NULL, shows them as "".
  if (!row.Scan(item.id, name, category, semester, status, item.submitted, item.audited, reason)) {
    return std::nullopt;
  }
  for (auto [to, from] : {std::pair{&item.name, &name},
                          {&item.category, &category},
                          {&item.semester, &semester},
                          {&item.status, &status},
                          {&item.rejectReason, &reason}}) {
    *to = from->value_or("");
  }
  return item;
}

class userRepository final : public UserRepository {
 public:
  explicit userRepository(std::shared_ptr<db::Database> db) : db_(std::move(db)) {}

  Result<void> Create(const Context& ctx, model::User& user) const override {
    auto created = db_->Now();
    auto updated = db_->Now();
    auto res = db_->Exec(ctx, kInsertUser,
                         {user.Username, user.Nickname, user.Email, user.Password, user.Avatar,
                          user.Description, user.FacePhoto, user.Role, created, updated});
    if (!res) return res.error();
    // The caller's user gets its new id in place.
    user.ID = res->last_insert_id;
    return {};
  }

  Result<std::optional<model::User>> GetByID(const Context& ctx, std::int64_t id) const override {
    auto row = db_->QueryRow(ctx, kUserByID, {id});
    if (!row) return row.error();
    // An unknown id gives an empty optional, not an error.
    if (!*row) return std::optional<model::User>{};
    model::User u;
    auto scanned = (*row)->Scan(u.ID, u.Username, u.Nickname, u.Email, u.Avatar, u.Description, u.FacePhoto,
                                u.Role, u.CreatedAt, u.UpdatedAt);
    if (!scanned) return scanned.error();
    return std::optional<model::User>(std::move(u));
  }

  Result<std::optional<model::User>> GetByEmail(const Context& ctx, std::string_view email) const override {
    return GetWithPassword(ctx, "email", email);
  }
  Result<std::optional<model::User>> GetByNickname(const Context& ctx,
                                                   std::string_view nickname) const override {
    return GetWithPassword(ctx, "nickname", nickname);
  }
  Result<std::optional<model::User>> GetByUsername(const Context& ctx,
                                                   std::string_view username) const override {
    return GetWithPassword(ctx, "username", username);
  }

  // True only when exactly one row changed: the id exists and its stored hash still equals
  // current_hash. An unknown id, or a password changed meanwhile, gives false rather than an
  // error.
  Result<bool> ReplacePassword(const Context& ctx, std::int64_t id, std::string_view current_hash,
                               std::string_view new_hash, std::int64_t changed_at,
                               std::string_view changer_token_hash) const override {
    // UNHEX(NULL) is NULL: a reset leaves no token that made the change.
    db::Param changer = changer_token_hash.empty() ? db::Param(nullptr) : db::Param(changer_token_hash);
    // Values in the order of kReplacePassword's placeholders: new hash, update time, change
    // second, changer token, then the WHERE's id and current hash.
    auto res =
        db_->Exec(ctx, kReplacePassword, {new_hash, db_->Now(), changed_at, changer, id, current_hash});
    if (!res) return res.error();
    return res->rows_affected == 1;
  }

  Result<void> Update(const Context& ctx, const model::User& user) const override {
    // All four profile fields are overwritten, empty ones included; an id with no row changes
    // nothing and still succeeds.
    auto res = db_->Exec(ctx, kUpdateProfile,
                         {user.Nickname, user.Avatar, user.Description, user.FacePhoto, db_->Now(), user.ID});
    if (!res) return res.error();
    return {};
  }

  Result<void> UpdateEmail(const Context& ctx, std::int64_t id, std::string_view email) const override {
    auto res = db_->Exec(ctx, kUpdateEmail, {email, db_->Now(), id});
    if (!res) return res.error();
    return {};
  }

  Result<void> SetRole(const Context& ctx, std::int64_t id, std::string_view role) const override {
    // The role text is stored as given; nothing here checks it.
    auto res = db_->Exec(ctx, kSetRole, {role, db_->Now(), id});
    if (!res) return res.error();
    return {};
  }

  Result<std::vector<model::BookmarkedItem>> GetCollections(const Context& ctx, std::int64_t user_id,
                                                            const kind::Kind& kind) const override {
    return CollectionsOf(*db_, ctx, user_id, kind);
  }

  Result<void> DeleteCollection(const Context& ctx, std::int64_t user_id, std::string_view kind_word,
                                std::int64_t item_id) const override {
    return RemoveCollection(*db_, ctx, user_id, kind_word, item_id);
  }

  Result<std::vector<model::OwnItem>> GetUserSubmissions(const Context& ctx, std::int64_t user_id,
                                                         const kind::Kind& kind) const override {
    // An empty condition fills "{}" with nothing, so every item of the kind is listed.
    return Items(ctx, user_id, kind, "");
  }

  Result<std::vector<model::OwnItem>> GetUserPendingItems(const Context& ctx, std::int64_t user_id,
                                                          const kind::Kind& kind) const override {
    const Owned& owned = OwnedOf(kind);
    // A kind with no pending condition, such as courses, gives an empty list without a query.
    if (owned.pending.empty()) return std::vector<model::OwnItem>{};
    return Items(ctx, user_id, kind, owned.pending);
  }

  // A failed read counts as a missing item.
  Result<void> GetResourceStatus(const Context& ctx, const kind::Kind& kind, std::string_view item_id,
                                 std::int64_t user_id) const override {
    const Owned& owned = OwnedOf(kind);
    auto row = db_->QueryRow(ctx, owned.owns, {user_id, item_id});
    std::optional<std::int64_t> owns;
    // A read failure, a missing row and a NULL all end as "resource not found". For projects,
    // COUNT(*) > 0 always yields one row, so this branch is reached only when the read fails.
    if (!row || !*row || !(*row)->Scan(owns) || !owns) return Error{"resource not found"};
    // User 7 asking about a tool submitted by user 5 gets 7 = 5, which is 0, so Forbidden with the
    // submitter message; any non-zero value passes.
    if (*owns == 0) return Forbidden(std::string(owned.notOwner));
    return {};
  }

  Result<std::string> GetResourceOldStatus(const Context& ctx, const kind::Kind& kind,
                                           std::string_view item_id) const override {
    // Table and key names come from the kind, never from the request; only the item id is bound.
    auto sql = fmt::format("SELECT status FROM {} WHERE {} = ?", kind.table, kind.key);
    auto row = db_->QueryRow(ctx, sql, {item_id});
    if (!row) return row.error();
    if (!*row) return Error{"resource not found"};
    std::optional<std::string> status;
    if (auto scanned = (*row)->Scan(status); !scanned) return scanned.error();
    // A NULL status is returned as "".
    return status.value_or("");
  }

  // The server does the comparison, so the result follows the connection's collation: under a
  // case-insensitive one, "Approved" counts as approved.
  Result<bool> IsApprovedStatus(const Context& ctx, std::string_view status) const override {
    auto row = db_->QueryRow(ctx, kIsApproved, {status});
    if (!row) return row.error();
    std::optional<std::int64_t> equal;
    if (*row) {
      if (auto scanned = (*row)->Scan(equal); !scanned) return scanned.error();
    }
    // A missing row or a NULL result gives false rather than an error.
    return equal.value_or(0) == 1;
  }

  Result<void> LogStatusChange(const Context& ctx, const kind::Kind& kind, std::string_view item_id,
                               std::string_view old_status, std::string_view new_status,
                               std::int64_t operator_id) const override {
    auto res = db_->Exec(ctx, kLogStatusChange, {kind.word, item_id, old_status, new_status, operator_id});
    if (!res) return res.error();
    return {};
  }

 private:
  Result<std::vector<model::OwnItem>> Items(const Context& ctx, std::int64_t user_id, const kind::Kind& kind,
                                            std::string_view condition) const {
    // fmt::runtime is needed because the format text is chosen by kind at run time; condition is
    // either empty or the kind's fixed pending clause.
    auto sql = fmt::format(fmt::runtime(OwnedOf(kind).items), condition);
    auto rows = db_->Query(ctx, sql, {user_id});
    if (!rows) return rows.error();
    std::vector<model::OwnItem> items;
    for (const auto& row : *rows) {
      // Rows OwnItemOf cannot read are skipped, so the list can be shorter than the rows returned.
      if (auto item = OwnItemOf(row, kind)) items.push_back(std::move(*item));
    }
    return items;
  }

  // column is one of three fixed names, never outside input.
  Result<std::optional<model::User>> GetWithPassword(const Context& ctx, std::string_view column,
                                                     std::string_view value) const {
    std::string sql(kUserWithPasswordBy);
    sql += column;
    sql += " = ?";
    auto row = db_->QueryRow(ctx, sql, {value});
    if (!row) return row.error();
    if (!*row) return std::optional<model::User>{};
    model::User u;
    // The scan order follows kUserWithPasswordBy, with the password after email and
    // password_changed_at last.
    auto scanned = (*row)->Scan(u.ID, u.Username, u.Nickname, u.Email, u.Password, u.Avatar, u.Description,
                                u.FacePhoto, u.Role, u.CreatedAt, u.UpdatedAt, u.PasswordChangedAt);
    if (!scanned) return scanned.error();
    return std::optional<model::User>(std::move(u));
  }

  std::shared_ptr<db::Database> db_;
};

}  // namespace

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<db::Database> db) {
  return std::make_shared<userRepository>(std::move(db));
}

}  // namespace lorvane::repository
