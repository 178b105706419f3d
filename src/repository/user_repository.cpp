#include "repository/user_repository.hpp"

#include <string>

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

 private:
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
