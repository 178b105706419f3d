/*
 * Turns a User into the JSON record of a reply, field by field, with both times in RFC 3339; the
 * password hash and PasswordChangedAt are left out.
 */
#include "model/user.hpp"

namespace lorvane::model {

json::Record ToJSON(const User& user) {
  json::Record r;
  r.Add("id", user.ID)
      .Add("username", user.Username)
      .Add("nickname", user.Nickname)
      .Add("email", user.Email)
      .Add("avatar", user.Avatar)
      .Add("description", user.Description)
      .Add("face_photo", user.FacePhoto)
      .Add("role", user.Role)
      .Add("created_at", FormatRFC3339(user.CreatedAt))
      .Add("updated_at", FormatRFC3339(user.UpdatedAt));
  return r;
}

}  // namespace lorvane::model
