#pragma once
// The account record, the account request records and the rows of the
// caller's own lists (bookmarks, submissions).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kind/kind.hpp"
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
  // The second of the last password change (unix seconds); read with the
  // hash, never written to a reply.
  std::optional<std::int64_t> PasswordChangedAt;
};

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

// A bookmark of the collection list with a summary of its item; texts empty
// and counters 0 when the item is gone. The fields its kind does not show
// stay empty.
struct BookmarkedItem {
  const kind::Kind* kind = nullptr;
  std::int64_t id = 0;
  std::string name;
  std::string category;
  std::string semester;
  std::string description;
  std::string cover;
  std::vector<std::string> first;   // its first tag, teacher or technology; none when it has none
  std::vector<std::string> images;  // its first image, or its cover where the kind has no images
  std::int64_t views = 0;
  std::int64_t loves = 0;
  std::int64_t collections = 0;
  DateTime bookmarked;
};

// An item of the submitter's own lists; kinds without a tracked status show
// their semester instead of status, audit and reason.
struct OwnItem {
  const kind::Kind* kind = nullptr;
  std::int64_t id = 0;
  std::string name;
  std::string category;
  std::string semester;
  std::string status;
  DateTime submitted;
  std::optional<DateTime> audited;
  std::string rejectReason;
};

// One list per kind, in the order of kind::kAll; an absent list is null on
// the wire, a present one a list (possibly empty).
template <class T>
using ByKind = std::array<std::optional<std::vector<T>>, 3>;

// The submitter's status change as it was made.
struct StatusChanged {
  std::string itemId;  // as sent in the path
  std::string kindWord;
  std::string newStatus;
  std::string oldStatus;  // "" when it could not be read
  DateTime at;
};

}  // namespace lorvane::model
