#pragma once

#include <memory>
#include <string_view>

#include "model/moderation.hpp"
#include "repository/moderation.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The administrators' review queue and verdicts. The kind words are those of
// the kind table's review words (kind::Reviewed) and kind::kCommentWords.
class AdminService {
 public:
  virtual ~AdminService() = default;
  // One kind's page, or the pages of all three kinds one after the other
  // when the kind word names none.
  virtual Result<model::PendingPage> GetPending(const Context& ctx, std::string_view kind_word,
                                                model::PageWindow window, std::string_view sort) const = 0;
  virtual Result<void> ReviewItem(const Context& ctx, std::string_view kind_word,
                                  const model::StatusUpdate& update) const = 0;
};

std::shared_ptr<AdminService> NewAdminService(
    std::shared_ptr<repository::ModerationRepository> moderationRepo);

}  // namespace lorvane::service
