#include "service/auth_service.hpp"

#include <chrono>
#include <thread>

#include "utils/jwt.hpp"
#include "utils/reset_code.hpp"

namespace lorvane::service {

bool IsLoginRefusal(const Error& error) {
  return error.message == kNoSuchAccount || error.message == kWrongPassword;
}

namespace {

// Tokens carry whole seconds, and one issued in the second of a password
// change is refused unless it made the change (SessionService). So a login in
// that very second waits for the next one; the wait is at most a second.
void WaitPastPasswordChange(const model::User& user) {
  if (!user.PasswordChangedAt) return;
  auto after = jwt::Clock::time_point(std::chrono::seconds(*user.PasswordChangedAt + 1));
  auto now = jwt::Clock::now();
  if (now < after && after - now <= std::chrono::seconds(1)) std::this_thread::sleep_until(after);
}

class authService final : public AuthService {
 public:
  authService(std::shared_ptr<repository::UserRepository> userRepo, std::string reset_secret,
              std::shared_ptr<const password::Hasher> hasher)
      : userRepo_(std::move(userRepo)), reset_secret_(std::move(reset_secret)), hasher_(std::move(hasher)) {}

  Result<model::User> Register(const Context& ctx, const model::RegisterRequest& req) const override {
    // A failed look-up counts as "not found"; the unique keys still stop a
    // duplicate at the insert.
    if (auto found = userRepo_->GetByUsername(ctx, req.Username); found && *found) {
      return InvalidInput("username already exists");
    }
    if (auto found = userRepo_->GetByEmail(ctx, req.Email); found && *found) {
      return InvalidInput("email already exists");
    }
    auto hash = hasher_->Hash(req.Password);
    if (!hash) return AsKind(ErrorKind::InvalidInput, hash.error());

    model::User user;
    user.Username = req.Username;
    user.Email = req.Email;
    user.Password = *hash;
    user.Nickname = req.Username;
    user.Role = "user";
    if (auto created = userRepo_->Create(ctx, user); !created) {
      return AsKind(ErrorKind::InvalidInput, created.error());
    }
    return user;
  }

  Result<model::User> Login(const Context& ctx, const model::LoginRequest& req) const override {
    const std::string& id = req.UsernameOrEmail;
    Result<std::optional<model::User>> found = std::optional<model::User>{};
    if (id.find('@') != std::string::npos) {
      found = userRepo_->GetByEmail(ctx, id);
    } else {
      found = userRepo_->GetByUsername(ctx, id);
      if (found && !*found) found = userRepo_->GetByNickname(ctx, id);
    }
    if (!found) return AsKind(ErrorKind::Unauthorized, wrap("数据库查询错误", found.error()));
    if (!*found) return Unauthorized(std::string(kNoSuchAccount));
    if (!hasher_->Check(req.Password, (*found)->Password)) {
      return Unauthorized(std::string(kWrongPassword));
    }
    WaitPastPasswordChange(**found);
    return std::move(**found);
  }

  // The account is looked up before the code is checked, because a code is
  // bound to the account's id and current password hash.
  Result<void> ForgotPassword(const Context& ctx, std::string_view email, std::string_view new_password,
                              std::string_view code) const override {
    auto found = userRepo_->GetByEmail(ctx, email);
    if (!found || !*found) return InvalidInput("user not found");
    const model::User& user = **found;
    if (!validateCertifyCode(code, user)) return InvalidInput("invalid certification code");
    auto hash = hasher_->Hash(new_password);
    if (!hash) return AsKind(ErrorKind::InvalidInput, hash.error());
    // The write happens only while the hash that the code was checked
    // against is still stored, so of several requests with one code exactly
    // one wins.
    // A reset ends every token of the account.
    auto replaced = userRepo_->ReplacePassword(ctx, user.ID, user.Password, *hash, jwt::NowSeconds(), "");
    if (!replaced) return AsKind(ErrorKind::InvalidInput, replaced.error());
    if (!*replaced) return InvalidInput("invalid certification code");
    return {};
  }

 private:
  bool validateCertifyCode(std::string_view code, const model::User& user) const {
    return reset_code::Verify(reset_secret_, code, user.ID, user.Password, reset_code::Clock::now());
  }

  std::shared_ptr<repository::UserRepository> userRepo_;
  std::string reset_secret_;
  std::shared_ptr<const password::Hasher> hasher_;
};

}  // namespace

std::shared_ptr<AuthService> NewAuthService(std::shared_ptr<repository::UserRepository> userRepo,
                                            std::string reset_secret,
                                            std::shared_ptr<const password::Hasher> hasher) {
  return std::make_shared<authService>(std::move(userRepo), std::move(reset_secret), std::move(hasher));
}

}  // namespace lorvane::service
