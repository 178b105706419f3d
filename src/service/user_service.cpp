#include "service/user_service.hpp"

#include <boost/json/array.hpp>

namespace lorvane::service {

namespace {

using RecordMap = boost::json::object;
using Items = std::vector<RecordMap>;

constexpr std::string_view kUserNotFound = "user not found";
constexpr std::string_view kApprovedReserved = "only an administrator can approve an item";

// A list read from rows: null when there were none (or the read failed).
boost::json::value ListOrNull(Result<Items> items) {
  if (!items || items->empty()) return nullptr;
  boost::json::array a;
  a.reserve(items->size());
  for (auto& i : *items) a.emplace_back(std::move(i));
  return a;
}

class userService final : public UserService {
 public:
  userService(std::shared_ptr<repository::UserRepository> userRepo,
              std::shared_ptr<repository::ToolRepository> toolRepo,
              std::shared_ptr<repository::ProjectRepository> projectRepo,
              std::shared_ptr<const password::Hasher> hasher)
      : userRepo_(std::move(userRepo)),
        toolRepo_(std::move(toolRepo)),
        projectRepo_(std::move(projectRepo)),
        hasher_(std::move(hasher)) {}

  Result<std::optional<model::User>> GetProfile(const Context& ctx, std::int64_t user_id) const override {
    return userRepo_->GetByID(ctx, user_id);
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

  Result<model::User> UpdatePassword(const Context& ctx, std::int64_t user_id, std::string_view name,
                                     std::string_view email, std::string_view new_password,
                                     std::string_view) const override {
    auto user = Account(ctx, user_id);
    if (!user) return user.error();
    if (name != user->Username || email != user->Email) return Error{"invalid username or email"};
    auto hash = hasher_->Hash(new_password);
    if (!hash) return hash.error();
    if (auto stored = userRepo_->UpdatePassword(ctx, user_id, *hash); !stored) return stored.error();
    return user;
  }

  Result<RecordMap> GetCollection(const Context& ctx, std::int64_t user_id) const override {
    return ByKind(userRepo_->GetCollections(ctx, user_id, "tool"),
                  userRepo_->GetCollections(ctx, user_id, "course"),
                  userRepo_->GetCollections(ctx, user_id, "project"));
  }

  Result<RecordMap> DeleteCollection(const Context& ctx, std::int64_t user_id, std::string_view kind,
                                     std::int64_t item_id) const override {
    if (auto removed = userRepo_->DeleteCollection(ctx, user_id, kind, item_id); !removed)
      return removed.error();
    return GetCollection(ctx, user_id);
  }

  Result<RecordMap> GetSummit(const Context& ctx, std::int64_t user_id) const override {
    return ByKind(userRepo_->GetUserSubmissions(ctx, user_id, "tool"),
                  userRepo_->GetUserSubmissions(ctx, user_id, "course"),
                  userRepo_->GetUserSubmissions(ctx, user_id, "project"));
  }

  // Courses are not tracked by status here, so their pending list is always
  // the empty one ([]).
  Result<RecordMap> GetStatus(const Context& ctx, std::int64_t user_id) const override {
    auto reply = ByKind(userRepo_->GetUserPendingItems(ctx, user_id, "tool"), Items{},
                        userRepo_->GetUserPendingItems(ctx, user_id, "project"));
    reply["teaches"] = boost::json::array{};
    return reply;
  }

  Result<RecordMap> UpdateResourceStatus(const Context& ctx, std::int64_t user_id, std::string_view kind,
                                         std::string_view item_id, std::string_view action,
                                         std::string_view) const override {
    if (kind == "course") return Error{"status update not supported for " + std::string(kind)};
    if (kind != "tool" && kind != "project") return Error{"invalid resource type"};
    if (auto owner = userRepo_->GetResourceStatus(ctx, kind, item_id, user_id); !owner) return owner.error();
    auto approved = userRepo_->IsApprovedStatus(ctx, action);
    if (!approved) return approved.error();
    if (*approved) return Error{std::string(kApprovedReserved)};
    auto old = userRepo_->GetResourceOldStatus(ctx, kind, item_id);
    std::string old_status = old ? *old : "";
    auto updated = kind == "tool" ? toolRepo_->UpdateToolStatus(ctx, item_id, action, "")
                                  : projectRepo_->UpdateProjectStatus(ctx, item_id, action, "");
    if (!updated) return updated.error();
    // The change stands even when its log row cannot be written.
    (void)userRepo_->LogStatusChange(ctx, kind, item_id, old_status, action, user_id);
    return RecordMap{{"message", "success"},
                     {"manipulate", RecordMap{{"resourceId", item_id},
                                              {"resourceType", kind},
                                              {"newstatus", action},
                                              {"oldestatus", old_status},
                                              {"operateTime", FormatDateTime(NowLocal())},
                                              {"operator", "user"}}}};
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

  // A kind whose read failed is null, like a kind with nothing in it.
  static RecordMap ByKind(Result<Items> tools, Result<Items> courses, Result<Items> projects) {
    return RecordMap{{"message", "success"},
                     {"tools", ListOrNull(std::move(tools))},
                     {"teaches", ListOrNull(std::move(courses))},
                     {"resources", ListOrNull(std::move(projects))}};
  }

  std::shared_ptr<repository::UserRepository> userRepo_;
  std::shared_ptr<repository::ToolRepository> toolRepo_;
  std::shared_ptr<repository::ProjectRepository> projectRepo_;
  std::shared_ptr<const password::Hasher> hasher_;
};

}  // namespace

std::shared_ptr<UserService> NewUserService(std::shared_ptr<repository::UserRepository> userRepo,
                                            std::shared_ptr<repository::ToolRepository> toolRepo,
                                            std::shared_ptr<repository::ProjectRepository> projectRepo,
                                            std::shared_ptr<const password::Hasher> hasher) {
  return std::make_shared<userService>(std::move(userRepo), std::move(toolRepo), std::move(projectRepo),
                                       std::move(hasher));
}

}  // namespace lorvane::service
