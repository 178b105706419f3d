#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "repository/comments.hpp"
#include "repository/submission.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

using RecordMap = boost::json::object;

// Approved projects of the catalogue, and the likes, bookmarks, views and
// comment threads of projects. Item and comment ids from paths are passed on
// as text; list paging is by a row offset read from the cursor's leading
// digits.
class ProjectRepository {
 public:
  virtual ~ProjectRepository() = default;
  virtual Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                       std::string_view content) const = 0;
  // views + 1, then the stored views.
  virtual Result<std::int64_t> AddView(const Context& ctx, std::string_view project_id) const = 0;
  virtual Result<void> CollectProject(const Context& ctx, std::int64_t user_id,
                                      std::string_view project_id) const = 0;
  virtual Result<void> DeleteComment(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                     std::string_view comment_id) const = 0;
  // Always an empty map.
  virtual Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view project_id,
                                        std::string_view comment_id) const = 0;
  // Stores an uploaded project as "pending" with its tech stack, images in
  // order and the caller as author, all in one transaction; answers with the
  // submission's reply map.
  virtual Result<RecordMap> Create(const Context& ctx, std::int64_t user_id,
                                   const RecordMap& project) const = 0;
  // An author replaces the texts, the tech stack and the images in one
  // transaction; answers with the detail, or null when the project is not
  // approved.
  virtual Result<boost::json::value> Update(const Context& ctx, std::int64_t user_id,
                                            std::string_view project_id, const RecordMap& project) const = 0;
  // The detail of an approved project; "project not found" when there is none.
  virtual Result<RecordMap> GetByID(const Context& ctx, std::string_view project_id) const = 0;
  virtual Result<std::int64_t> GetCollectionCount(const Context& ctx, std::string_view project_id) const = 0;
  virtual Result<std::vector<RecordMap>> GetComments(const Context& ctx, std::string_view project_id,
                                                     std::int64_t offset, std::int64_t limit) const = 0;
  virtual Result<std::vector<RecordMap>> GetProjects(const Context& ctx, std::string_view category,
                                                     const std::vector<std::string>& technologies,
                                                     std::string_view sort, std::int64_t limit,
                                                     std::string_view cursor) const = 0;
  virtual Result<CommentLike> LikeComment(const Context& ctx, std::int64_t user_id,
                                          std::string_view comment_id) const = 0;
  // {"isliked", "likecounts"}, the stored counter after the change.
  virtual Result<RecordMap> LikeProject(const Context& ctx, std::int64_t user_id,
                                        std::string_view project_id) const = 0;
  virtual Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id,
                                         std::string_view project_id, std::string_view comment_id,
                                         std::string_view content) const = 0;
  virtual Result<std::vector<RecordMap>> Search(const Context& ctx, std::string_view keyword,
                                                const std::vector<std::string>& categories,
                                                std::string_view cursor, std::int64_t limit) const = 0;

  virtual Result<void> UncollectProject(const Context& ctx, std::int64_t user_id,
                                        std::string_view project_id) const = 0;
  virtual Result<RecordMap> UnlikeProject(const Context& ctx, std::int64_t user_id,
                                          std::string_view project_id) const = 0;
};

// large_submissions: the turns of large submissions (kLargeSubmissionSlots),
// shared by the submitting repositories.
std::shared_ptr<ProjectRepository> NewProjectRepository(
    std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions =
                                          std::make_shared<ConcurrencyLimit>(kLargeSubmissionSlots));

}  // namespace lorvane::repository
