#include "repository/user_repository.hpp"

#include <optional>
#include <string>

#include "repository/collection_list.hpp"

namespace lorvane::repository {

namespace {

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
    "updated_at FROM users WHERE ";

constexpr std::string_view kReplacePassword =
    "UPDATE users SET password = ?, updated_at = ? WHERE id = ? AND password = ?";

constexpr std::string_view kUpdateProfile =
    "UPDATE users SET nickname = ?, avatar = ?, description = ?, face_photo = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kUpdateEmail = "UPDATE users SET email = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kSetRole = "UPDATE users SET role = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kUpdatePassword = "UPDATE users SET password = ?, updated_at = ? WHERE id = ?";

// The submitter's items. The pending lists add a status condition.
constexpr std::string_view kToolsOfSubmitter =
    "SELECT t.resource_id, t.resource_name, t.category, t.status, t.created_at, t.audit_time, "
    "t.reject_reason FROM tools t WHERE t.submitter_id = ?";
constexpr std::string_view kCoursesOfContributor =
    "SELECT c.course_id, c.name, c.semester, c.created_at FROM courses c WHERE EXISTS (SELECT 1 FROM "
    "course_contributors cc WHERE cc.course_id = c.course_id AND cc.user_id = ?) ORDER BY c.created_at DESC, "
    "c.course_id DESC";
constexpr std::string_view kProjectsOfAuthor =
    "SELECT p.project_id, p.name, p.category, p.status, p.created_at, p.audit_time, p.reject_reason FROM "
    "projects p WHERE EXISTS (SELECT 1 FROM project_authors pa WHERE pa.project_id = p.project_id AND "
    "pa.user_id = ?)";
constexpr std::string_view kToolsOrder = " ORDER BY t.created_at DESC, t.resource_id DESC";
constexpr std::string_view kProjectsOrder = " ORDER BY p.created_at DESC, p.project_id DESC";

constexpr std::string_view kToolSubmitter = "SELECT submitter_id FROM tools WHERE resource_id = ?";
constexpr std::string_view kProjectAuthorCount =
    "SELECT COUNT(*) FROM project_authors WHERE project_id = ? AND user_id = ?";
constexpr std::string_view kToolStatus = "SELECT status FROM tools WHERE resource_id = ?";
constexpr std::string_view kProjectStatus = "SELECT status FROM projects WHERE project_id = ?";
// The comparison runs in the connection's collation, as a WHERE clause would.
constexpr std::string_view kIsApproved = "SELECT ? = 'approved'";
constexpr std::string_view kLogStatusChange =
    "INSERT INTO resource_status_logs (resource_type, resource_id, old_status, new_status, operator_id, "
    "operate_time) VALUES (?, ?, ?, ?, ?, NOW())";

// An item of a tool or project in the submitter's lists; a row that cannot
// be read is left out.
std::optional<boost::json::object> ItemOf(const db::Row& row, std::string_view kind) {
  std::int64_t id = 0;
  std::optional<std::string> name, category, status, reason;
  DateTime created;
  std::optional<DateTime> audited;
  if (!row.Scan(id, name, category, status, created, audited, reason)) return std::nullopt;
  return boost::json::object{
      {"resourceId", id},
      {"resourceType", kind},
      {"resourceName", name.value_or("")},
      {"catagory", category.value_or("")},
      {"status", status.value_or("")},
      {"submitTime", FormatDateTime(created)},
      {"auditTime", audited ? boost::json::value(FormatDateTime(*audited)) : boost::json::value(nullptr)},
      {"rejectReason", reason.value_or("")},
  };
}

std::optional<boost::json::object> CourseItemOf(const db::Row& row) {
  std::int64_t id = 0;
  std::optional<std::string> name, semester;
  DateTime created;
  if (!row.Scan(id, name, semester, created)) return std::nullopt;
  return boost::json::object{{"resourceId", id},
                             {"resourceType", "course"},
                             {"resourceName", name.value_or("")},
                             {"semester", semester.value_or("")},
                             {"submitTime", FormatDateTime(created)}};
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
    user.ID = res->last_insert_id;
    return {};
  }

  Result<std::optional<model::User>> GetByID(const Context& ctx, std::int64_t id) const override {
    auto row = db_->QueryRow(ctx, kUserByID, {id});
    if (!row) return row.error();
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

  Result<bool> ReplacePassword(const Context& ctx, std::int64_t id, std::string_view current_hash,
                               std::string_view new_hash) const override {
    auto res = db_->Exec(ctx, kReplacePassword, {new_hash, db_->Now(), id, current_hash});
    if (!res) return res.error();
    return res->rows_affected == 1;
  }

  Result<void> Update(const Context& ctx, const model::User& user) const override {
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

  Result<void> UpdatePassword(const Context& ctx, std::int64_t id, std::string_view hash) const override {
    auto res = db_->Exec(ctx, kUpdatePassword, {hash, db_->Now(), id});
    if (!res) return res.error();
    return {};
  }

  Result<void> SetRole(const Context& ctx, std::int64_t id, std::string_view role) const override {
    auto res = db_->Exec(ctx, kSetRole, {role, db_->Now(), id});
    if (!res) return res.error();
    return {};
  }

  Result<std::vector<boost::json::object>> GetCollections(const Context& ctx, std::int64_t user_id,
                                                          std::string_view kind) const override {
    return CollectionsOf(*db_, ctx, user_id, kind);
  }

  Result<void> DeleteCollection(const Context& ctx, std::int64_t user_id, std::string_view kind,
                                std::int64_t item_id) const override {
    return RemoveCollection(*db_, ctx, user_id, kind, item_id);
  }

  Result<std::vector<boost::json::object>> GetUserSubmissions(const Context& ctx, std::int64_t user_id,
                                                              std::string_view kind) const override {
    return Items(ctx, user_id, kind, false);
  }

  Result<std::vector<boost::json::object>> GetUserPendingItems(const Context& ctx, std::int64_t user_id,
                                                               std::string_view kind) const override {
    if (kind == "course") return std::vector<boost::json::object>{};
    return Items(ctx, user_id, kind, true);
  }

  Result<void> GetResourceStatus(const Context& ctx, std::string_view kind, std::string_view item_id,
                                 std::int64_t user_id) const override {
    if (kind == "tool") {
      auto row = db_->QueryRow(ctx, kToolSubmitter, {item_id});
      std::optional<std::int64_t> submitter;
      if (!row || !*row || !(*row)->Scan(submitter) || !submitter) return Error{"resource not found"};
      if (*submitter != user_id) return Error{"unauthorized: user is not the submitter"};
      return {};
    }
    auto row = db_->QueryRow(ctx, kProjectAuthorCount, {item_id, user_id});
    std::int64_t count = 0;
    if (!row || !*row || !(*row)->Scan(count)) return Error{"resource not found"};
    if (count == 0) return Error{"unauthorized: user is not the author"};
    return {};
  }

  Result<std::string> GetResourceOldStatus(const Context& ctx, std::string_view kind,
                                           std::string_view item_id) const override {
    auto row = db_->QueryRow(ctx, kind == "tool" ? kToolStatus : kProjectStatus, {item_id});
    if (!row) return row.error();
    if (!*row) return Error{"resource not found"};
    std::optional<std::string> status;
    if (auto scanned = (*row)->Scan(status); !scanned) return scanned.error();
    return status.value_or("");
  }

  Result<bool> IsApprovedStatus(const Context& ctx, std::string_view status) const override {
    auto row = db_->QueryRow(ctx, kIsApproved, {status});
    if (!row) return row.error();
    std::optional<std::int64_t> equal;
    if (*row) {
      if (auto scanned = (*row)->Scan(equal); !scanned) return scanned.error();
    }
    return equal.value_or(0) == 1;
  }

  Result<void> LogStatusChange(const Context& ctx, std::string_view kind, std::string_view item_id,
                               std::string_view old_status, std::string_view new_status,
                               std::int64_t operator_id) const override {
    auto res = db_->Exec(ctx, kLogStatusChange, {kind, item_id, old_status, new_status, operator_id});
    if (!res) return res.error();
    return {};
  }

 private:
  Result<std::vector<boost::json::object>> Items(const Context& ctx, std::int64_t user_id,
                                                 std::string_view kind, bool pending_only) const {
    std::vector<boost::json::object> items;
    std::string sql;
    if (kind == "tool") {
      sql = std::string(kToolsOfSubmitter) + (pending_only ? " AND t.status = 'pending'" : "") +
            std::string(kToolsOrder);
    } else if (kind == "project") {
      sql = std::string(kProjectsOfAuthor) + (pending_only ? " AND p.status = 'pending'" : "") +
            std::string(kProjectsOrder);
    } else if (kind == "course") {
      sql = kCoursesOfContributor;
    } else {
      return items;
    }
    auto rows = db_->Query(ctx, sql, {user_id});
    if (!rows) return rows.error();
    for (const auto& row : *rows) {
      auto item = kind == "course" ? CourseItemOf(row) : ItemOf(row, kind);
      if (item) items.push_back(std::move(*item));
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
    auto scanned = (*row)->Scan(u.ID, u.Username, u.Nickname, u.Email, u.Password, u.Avatar, u.Description,
                                u.FacePhoto, u.Role, u.CreatedAt, u.UpdatedAt);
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
