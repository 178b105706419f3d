#pragma once
// The administrators' review queue and the status updates of the three item
// repositories. Each repository's GetPending and Update...Status call these,
// so the queue's SQL and entry shapes sit in one place.

#include <boost/json/object.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Pending tools, newest first, with their tags and the submitter's name.
Result<std::vector<boost::json::object>> PendingTools(db::Database& db, const Context& ctx,
                                                      std::int64_t offset, std::int64_t limit);
// Courses with at least one contributor, one entry per contributor.
Result<std::vector<boost::json::object>> PendingCourses(db::Database& db, const Context& ctx,
                                                        std::int64_t offset, std::int64_t limit);
// Pending projects, newest first, with their tech stack and one author.
Result<std::vector<boost::json::object>> PendingProjects(db::Database& db, const Context& ctx,
                                                         std::int64_t offset, std::int64_t limit);

// Sets a tool's or project's status and stamps its audit time; a non-empty
// reason replaces the stored one, an empty one keeps it. An id that matches
// nothing is not an error.
Result<void> UpdateToolStatus(db::Database& db, const Context& ctx, std::string_view tool_id,
                              std::string_view status, std::string_view reason);
Result<void> UpdateProjectStatus(db::Database& db, const Context& ctx, std::string_view project_id,
                                 std::string_view status, std::string_view reason);
// Sets a course's status where the table has the moderation columns, then
// logs the change with the previous logged status.
Result<void> UpdateCourseStatus(db::Database& db, const Context& ctx, std::string_view course_id,
                                std::string_view status, std::string_view reason);

// A stored time as the queue shows it: "YYYY-MM-DDTHH:MM:SS" and a fixed "Z"
// (the value is local wall-clock time; the letter is not a zone).
std::string QueueTime(const DateTime& t);

}  // namespace lorvane::repository
