#include "service/user_service.hpp"

#include "utils/jwt.hpp"
#include "utils/password.hpp"
#include "utils/reset_code.hpp"

namespace lorvane::service {

namespace {

constexpr std::string_view kUserNotFound = "user not found";
constexpr std::string_view kInvalidCode = "invalid code";
constexpr std::string_view kApprovedReserved = "only an administrator can approve an item";

// A list read from rows: absent when there were none, or when the read
// failed (the lists never report their failures).
template <class T>
std::optional<std::vector<T>> ListOrAbsent(Result<std::vector<T>> rows) {
  if (!rows || rows->empty()) return std::nullopt;
  return std::move(*rows);
}

// One list per kind, as read gives it for each.
template <class T, class Read>
model::ByKind<T> EachKind(Read read) {
  model::ByKind<T> lists;
  for (const kind::Kind* k : kind::kAll) lists[static_cast<std::size_t>(k->id)] = read(*k);
  return lists;
}

class userService final : public UserService {
 public:
  userService(std::shared_ptr<repository::UserRepository> userRepo,
              std::shared_ptr<repository::ModerationRepository> moderationRepo,
              std::shared_ptr<const password::Hasher> hasher, std::string reset_secret)
      : userRepo_(std::move(userRepo)),
        moderationRepo_(std::move(moderationRepo)),
        hasher_(std::move(hasher)),
        reset_secret_(std::move(reset_secret)) {}

  // Only a missing account is "not found": a failed read is reported as it is.
  Result<model::User> GetProfile(const Context& ctx, std::int64_t user_id) const override {
    auto user = userRepo_->GetByID(ctx, user_id);
    if (!user) return user.error();
    if (!*user) return NotFound("User not found");
    return std::move(**user);
  }

  Result<model::User> UpdateProfile(const Context& ctx, std::int64_t user_id,
                                    const model::UpdateProfileRequest& req) const override {
    auto user = Account(ctx, user_id);
    if (!user) return user.error();
    // The avatar is always taken as sent, so an absent one clears it.
    if (!req.Nickname.empty()) user->Nickname = req.Nickname;
    user->Avatar = req.Avatar;
    if (!req.Description.empty()) user->Description = req.Description;
    if (!req.FacePhoto.empty()) user->FacePhoto = req.FacePhoto;
    if (auto stored = userRepo_->Update(ctx, *user); !stored) return stored.error();
    return user;
  }

  Result<model::User> UpdateEmail(const Context& ctx, std::int64_t user_id, std::string_view name,
                                  std::string_view password, std::string_view new_email,
                                  std::string_view) const override {
    auto user = Account(ctx, user_id);
    if (!user) return user.error();
    if (name != user->Username) return Error{"invalid username"};
    // GetByID leaves the hash out; it is read by the account's user name.
    auto withHash = userRepo_->GetByUsername(ctx, user->Username);
    if (!withHash) return withHash.error();
    if (!*withHash || !hasher_->Check(password, (*withHash)->Password)) {
      return Error{"invalid password"};
    }
    // A failed look-up counts as free; the unique key still guards the write.
    if (auto taken = userRepo_->GetByEmail(ctx, new_email); taken && *taken) {
      return Error{"email already exists"};
    }
    user->Email = std::string(new_email);
    if (auto stored = userRepo_->UpdateEmail(ctx, user_id, new_email); !stored) return stored.error();
    return user;
  }

  // The name and the e-mail address are shown on the profile, so they prove
  // nothing; the code does: the current password or a reset code.
  Result<model::User> UpdatePassword(const Context& ctx, std::int64_t user_id, std::string_view name,
                                     std::string_view email, std::string_view new_password,
                                     std::string_view code, std::string_view token_hash) const override {
    auto user = Account(ctx, user_id);
    if (!user) return user.error();
    if (name != user->Username || email != user->Email) return Error{"invalid username or email"};
    // GetByID leaves the hash out; it is read by the account's user name.
    auto withHash = userRepo_->GetByUsername(ctx, user->Username);
    if (!withHash) return withHash.error();
    if (!*withHash || (*withHash)->ID != user_id) return Error{std::string(kUserNotFound)};
    const std::string& current = (*withHash)->Password;
    if (!reset_code::Verify(reset_secret_, code, user_id, current, reset_code::Clock::now()) &&
        !hasher_->Check(code, current)) {
      return Error{std::string(kInvalidCode)};
    }
    auto hash = hasher_->Hash(new_password);
    if (!hash) return hash.error();
    // Stored only while the checked hash is still current, so a code proves
    // exactly the password it was checked against.
    auto replaced = userRepo_->ReplacePassword(ctx, user_id, current, *hash, jwt::NowSeconds(), token_hash);
    if (!replaced) return replaced.error();
    if (!*replaced) return Error{std::string(kInvalidCode)};
    return user;
  }

  Result<model::ByKind<model::BookmarkedItem>> GetCollection(const Context& ctx,
                                                             std::int64_t user_id) const override {
    return EachKind<model::BookmarkedItem>(
        [&](const kind::Kind& k) { return ListOrAbsent(userRepo_->GetCollections(ctx, user_id, k)); });
  }

  Result<model::ByKind<model::BookmarkedItem>> DeleteCollection(const Context& ctx, std::int64_t user_id,
                                                                std::string_view kind_word,
                                                                std::int64_t item_id) const override {
    if (auto removed = userRepo_->DeleteCollection(ctx, user_id, kind_word, item_id); !removed) {
      return removed.error();
    }
    return GetCollection(ctx, user_id);
  }

  Result<model::ByKind<model::OwnItem>> GetSummit(const Context& ctx, std::int64_t user_id) const override {
    return EachKind<model::OwnItem>(
        [&](const kind::Kind& k) { return ListOrAbsent(userRepo_->GetUserSubmissions(ctx, user_id, k)); });
  }

  // Kinds without a tracked status have nothing pending here: their list is
  // the empty one ([]).
  Result<model::ByKind<model::OwnItem>> GetStatus(const Context& ctx, std::int64_t user_id) const override {
    return EachKind<model::OwnItem>([&](const kind::Kind& k) -> std::optional<std::vector<model::OwnItem>> {
      if (!k.tracksStatus) return std::vector<model::OwnItem>{};
      return ListOrAbsent(userRepo_->GetUserPendingItems(ctx, user_id, k));
    });
  }

  Result<model::StatusChanged> UpdateResourceStatus(const Context& ctx, std::int64_t user_id,
                                                    std::string_view kind_word, std::string_view item_id,
                                                    std::string_view action,
                                                    std::string_view) const override {
    const kind::Kind* kind = kind::Named(kind_word);
    if (!kind) return Error{"invalid resource type"};
    if (!kind->tracksStatus) return Error{"status update not supported for " + std::string(kind_word)};
    if (auto owner = userRepo_->GetResourceStatus(ctx, *kind, item_id, user_id); !owner) return owner.error();
    auto approved = userRepo_->IsApprovedStatus(ctx, action);
    if (!approved) return approved.error();
    if (*approved) return Forbidden(std::string(kApprovedReserved));
    // A failed read of the old status is shown as "".
    auto old = userRepo_->GetResourceOldStatus(ctx, *kind, item_id);
    model::StatusChanged change{
        std::string(item_id), std::string(kind_word), std::string(action), old ? *old : "", {}};
    if (auto updated = moderationRepo_->UpdateStatus(ctx, *kind, {item_id, action, ""}); !updated) {
      return updated.error();
    }
    // The change stands even when its log row cannot be written.
    (void)userRepo_->LogStatusChange(ctx, *kind, item_id, change.oldStatus, action, user_id);
    change.at = NowLocal();
    return change;
  }

 private:
  // The caller's account; an account deleted while its token is still valid
  // is an error.
  Result<model::User> Account(const Context& ctx, std::int64_t user_id) const {
    auto user = userRepo_->GetByID(ctx, user_id);
    if (!user) return user.error();
    if (!*user) return Error{std::string(kUserNotFound)};
    return std::move(**user);
  }

  std::shared_ptr<repository::UserRepository> userRepo_;
  std::shared_ptr<repository::ModerationRepository> moderationRepo_;
  std::shared_ptr<const password::Hasher> hasher_;
  std::string reset_secret_;
};

}  // namespace

std::shared_ptr<UserService> NewUserService(std::shared_ptr<repository::UserRepository> userRepo,
                                            std::shared_ptr<repository::ModerationRepository> moderationRepo,
                                            std::shared_ptr<const password::Hasher> hasher,
                                            std::string reset_secret) {
  return std::make_shared<userService>(std::move(userRepo), std::move(moderationRepo), std::move(hasher),
                                       std::move(reset_secret));
}

}  // namespace lorvane::service
