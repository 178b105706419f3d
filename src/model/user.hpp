#pragma once
// The account record and the account request records.

#include <cstdint>
#include <string>

#include "response/json_writer.hpp"
#include "utils/date_time.hpp"

namespace lorvane::model {

struct User {
  std::int64_t ID = 0;
  std::string Username;
  std::string Nickname;
  std::string Email;
  std::string Password;  // the bcrypt hash; never written to a reply
  std::string Avatar;
  std::string Description;
  std::string FacePhoto;
  std::string Role;
  DateTime CreatedAt;
  DateTime UpdatedAt;
};

// The reply form: fields in declared order, without the password.
json::Record ToJSON(const User& user);

struct RegisterRequest {
  std::string Username;
  std::string Email;
  std::string Password;
  std::string EmailPassword;
  std::string CertifyPassword;

  template <class B>
  void Bind(B& b) {
    b.Text("username", Username, "required");
    b.Text("email", Email, "required,email");
    b.Text("password", Password, "required,min=6");
    b.Text("email_password", EmailPassword, "required");
    b.Text("certify_password", CertifyPassword, "required");
  }
};

struct LoginRequest {
  std::string UsernameOrEmail;
  std::string Password;

  template <class B>
  void Bind(B& b) {
    b.Text("username_or_email", UsernameOrEmail, "required");
    b.Text("password", Password, "required");
  }
};

struct ForgotPasswordRequest {
  std::string Email;
  std::string NewPassword;
  std::string CertifyPassword;

  template <class B>
  void Bind(B& b) {
    b.Text("email", Email, "required");
    b.Text("new_password", NewPassword, "required");
    b.Text("certify_password", CertifyPassword, "required");
  }
};

// Profile settings: no field is required; see UserService for which empty
// fields keep the stored value.
struct UpdateProfileRequest {
  std::string Nickname;
  std::string Avatar;
  std::string Description;
  std::string FacePhoto;

  template <class B>
  void Bind(B& b) {
    b.Text("nickname", Nickname);
    b.Text("avatar", Avatar);
    b.Text("description", Description);
    b.Text("face_photo", FacePhoto);
  }
};

struct UpdateEmailRequest {
  std::string Name;
  std::string Password;
  std::string NewEmail;
  std::string Code;  // required, not checked further

  template <class B>
  void Bind(B& b) {
    b.Text("name", Name, "required");
    b.Text("password", Password, "required");
    b.Text("new_email", NewEmail, "required");
    b.Text("code", Code, "required");
  }
};

// The new password travels as "new_passward" (the reset uses "new_password").
struct UpdatePasswordRequest {
  std::string Name;
  std::string Email;
  std::string NewPassword;
  std::string Code;  // required, not checked further

  template <class B>
  void Bind(B& b) {
    b.Text("name", Name, "required");
    b.Text("email", Email, "required");
    b.Text("new_passward", NewPassword, "required");
    b.Text("code", Code, "required");
  }
};

}  // namespace lorvane::model
