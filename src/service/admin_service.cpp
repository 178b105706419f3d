#include "service/admin_service.hpp"

#include <string>

namespace lorvane::service {

namespace {

class adminService final : public AdminService {
 public:
  explicit adminService(std::shared_ptr<repository::ModerationRepository> moderationRepo)
      : moderationRepo_(std::move(moderationRepo)) {}

  // The sort word is accepted for the clients that send it; the queue has
  // one order.
  Result<model::PendingPage> GetPending(const Context& ctx, std::string_view kind_word,
                                        model::PageWindow window, std::string_view) const override {
    model::PendingPage page;
    page.cursor = window.offset;
    if (const kind::Kind* kind = kind::Reviewed(kind_word)) {
      auto entries = moderationRepo_->GetPending(ctx, *kind, window);
      if (!entries) return entries.error();
      page.entries = std::move(*entries);
      return page;
    }
    // Comments are not moderated: an empty page, written as [].
    if (kind::OneOf(kind::kCommentWords, kind_word)) {
      page.emptyList = true;
      return page;
    }
    // All kinds: a kind whose read fails adds nothing.
    for (const kind::Kind* kind : kind::kAll) {
      auto entries = moderationRepo_->GetPending(ctx, *kind, window);
      if (!entries) continue;
      for (auto& e : *entries) page.entries.push_back(std::move(e));
    }
    return page;
  }

  // Without a known kind the id is taken as a tool's.
  Result<void> ReviewItem(const Context& ctx, std::string_view kind_word,
                          const model::StatusUpdate& update) const override {
    const kind::Kind* kind = kind::Reviewed(kind_word);
    auto reviewed = moderationRepo_->UpdateStatus(ctx, kind ? *kind : kind::kTool, update);
    if (reviewed) return {};
    if (!kind) return wrap("item not found or cannot be reviewed", reviewed.error());
    return wrap("failed to review " + std::string(kind->word), reviewed.error());
  }

 private:
  std::shared_ptr<repository::ModerationRepository> moderationRepo_;
};

}  // namespace

std::shared_ptr<AdminService> NewAdminService(
    std::shared_ptr<repository::ModerationRepository> moderationRepo) {
  return std::make_shared<adminService>(std::move(moderationRepo));
}

}  // namespace lorvane::service
