#pragma once
// The administrators' review queue and the status updates of the three item
// kinds, one implementation driven by the kind table: the queue's SQL and
// entry reads sit in one place.

#include <memory>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "model/moderation.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// The queue of one kind, newest first, with each entry's list read in one
// statement for the page: pending tools with their tags and the
// submitter's name; courses with at least one contributor, one entry per
// contributor, with their first category; pending projects with their tech
// stack and one author.
Result<std::vector<model::QueueEntry>> PendingOf(db::Database& db, const Context& ctx, const kind::Kind& kind,
                                                 model::PageWindow window);

// Sets an item's status and stamps its audit time; a non-empty reason
// replaces the stored one, an empty one keeps it. An id that matches nothing
// is not an error. A kind without a tracked status (courses) is updated only
// where its table has the moderation columns, and the change is logged with
// the previous logged status.
Result<void> SetStatusOf(db::Database& db, const Context& ctx, const kind::Kind& kind,
                         const model::StatusUpdate& update);

// The queue and the verdicts, as the services hold them
// (ToolRepository::GetPending, CourseRepository::UpdateCourseStatus and the
// rest were these, per kind).
class ModerationRepository {
 public:
  virtual ~ModerationRepository() = default;
  virtual Result<std::vector<model::QueueEntry>> GetPending(const Context& ctx, const kind::Kind& kind,
                                                            model::PageWindow window) const = 0;
  virtual Result<void> UpdateStatus(const Context& ctx, const kind::Kind& kind,
                                    const model::StatusUpdate& update) const = 0;
};

std::shared_ptr<ModerationRepository> NewModerationRepository(std::shared_ptr<db::Database> db);

}  // namespace lorvane::repository
