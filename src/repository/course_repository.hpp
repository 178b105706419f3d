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

// Courses of the catalogue, shown whatever their review state, with their
// likes, bookmarks, views and comment threads. Item and comment ids from paths
// are passed on as text; paging is by row offset.
class CourseRepository {
 public:
  virtual ~CourseRepository() = default;
  virtual Result<RecordMap> AddComment(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                       std::string_view content) const = 0;
  // views + 1, then the stored views.
  virtual Result<std::int64_t> AddView(const Context& ctx, std::string_view course_id) const = 0;
  // Stores a submitted course with its teachers, categories and the
  // submitter as contributor, all in one transaction; answers with the
  // submission's reply map.
  virtual Result<RecordMap> Create(const Context& ctx, std::int64_t user_id,
                                   const RecordMap& course) const = 0;
  // The stored reference of one uploaded file of a course; "textbook not
  // found" when the course has no such file.
  virtual Result<std::string> DownloadTextbook(const Context& ctx, std::string_view course_id,
                                               std::string_view textbook_id) const = 0;
  // Adds a web link and/or a file reference to a course (plain statements)
  // and records the caller as contributor.
  virtual Result<RecordMap> UploadResource(const Context& ctx, std::int64_t user_id,
                                           std::string_view course_id, const RecordMap& resource) const = 0;
  virtual Result<bool> CheckUserCollect(const Context& ctx, std::int64_t user_id,
                                        std::string_view course_id) const = 0;
  virtual Result<bool> CheckUserLike(const Context& ctx, std::int64_t user_id,
                                     std::string_view course_id) const = 0;
  // {"iscollected", "collections"}, the stored counter after the change.
  virtual Result<RecordMap> CollectCourse(const Context& ctx, std::int64_t user_id,
                                          std::string_view course_id) const = 0;
  // {"message": "Comment deleted successfully"}.
  virtual Result<RecordMap> DeleteComment(const Context& ctx, std::int64_t user_id,
                                          std::string_view course_id, std::string_view comment_id) const = 0;
  // {"commentId": the comment id as given}.
  virtual Result<RecordMap> DeleteReply(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                        std::string_view comment_id) const = 0;
  // The detail of a course; "course not found" when there is none.
  virtual Result<RecordMap> GetByID(const Context& ctx, std::string_view course_id) const = 0;
  virtual Result<std::vector<RecordMap>> GetComments(const Context& ctx, std::string_view course_id,
                                                     std::int64_t offset, std::int64_t limit) const = 0;
  virtual Result<std::vector<RecordMap>> GetCourses(const Context& ctx, std::string_view semester,
                                                    const std::vector<std::string>& categories,
                                                    std::string_view sort, std::int64_t limit,
                                                    std::int64_t offset) const = 0;
  // {"url_form": links, "upload_form": files}; the course itself is not
  // looked up, so an unknown id gives two null lists.
  virtual Result<RecordMap> GetResources(const Context& ctx, std::string_view course_id) const = 0;
  // {"isliked", "likes"} after flipping the caller's like of the comment.
  virtual Result<RecordMap> LikeComment(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                        std::string_view comment_id) const = 0;
  // {"isliked", "likes"}, the stored counter after the change.
  virtual Result<RecordMap> LikeCourse(const Context& ctx, std::int64_t user_id,
                                       std::string_view course_id) const = 0;
  virtual Result<RecordMap> ReplyComment(const Context& ctx, std::int64_t user_id, std::string_view course_id,
                                         std::string_view comment_id, std::string_view content) const = 0;
  virtual Result<std::vector<RecordMap>> Search(const Context& ctx, std::string_view keyword,
                                                const std::vector<std::string>& categories,
                                                std::int64_t limit, std::int64_t offset) const = 0;

  virtual Result<RecordMap> UncollectCourse(const Context& ctx, std::int64_t user_id,
                                            std::string_view course_id) const = 0;
  virtual Result<RecordMap> UnlikeCourse(const Context& ctx, std::int64_t user_id,
                                         std::string_view course_id) const = 0;
};

// large_submissions: the turns of large submissions (kLargeSubmissionSlots),
// shared by the submitting repositories.
std::shared_ptr<CourseRepository> NewCourseRepository(
    std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions =
                                          std::make_shared<ConcurrencyLimit>(kLargeSubmissionSlots));

}  // namespace lorvane::repository
