#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/user.hpp"
#include "repository/user_repository.hpp"
#include "utils/context.hpp"
#include "utils/password.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// Registration, login and password reset.
class AuthService {
 public:
  virtual ~AuthService() = default;
  virtual Result<void> ForgotPassword(const Context& ctx, std::string_view email,
                                      std::string_view new_password, std::string_view code) const = 0;
  virtual Result<model::User> Login(const Context& ctx, const model::LoginRequest& req) const = 0;
  virtual Result<model::User> Register(const Context& ctx, const model::RegisterRequest& req) const = 0;
};

// The two refusals of a login (no such account, wrong password), which count
// against the account's limit of failed logins; a failed look-up does not.
inline constexpr std::string_view kNoSuchAccount = "用户不存在，请检查用户名、昵称或邮箱是否正确";
inline constexpr std::string_view kWrongPassword = "密码错误，请重新输入";
bool IsLoginRefusal(const Error& error);

// reset_secret keys the password-reset codes (the token secret; the codes use
// a key derived from it for that purpose alone); hasher hashes and checks
// passwords.
std::shared_ptr<AuthService> NewAuthService(std::shared_ptr<repository::UserRepository> userRepo,
                                            std::string reset_secret,
                                            std::shared_ptr<const password::Hasher> hasher);

}  // namespace lorvane::service
