#pragma once
// The kind table: one row per kind of catalogue item (tool, course, project)
// with its words, paths, tables, columns and reply spellings. Code that
// serves all three kinds reads a row of this table; nothing else compares
// kind words.

#include <array>
#include <cstdint>
#include <string_view>

namespace lorvane::kind {

enum class ItemKind : std::uint8_t { Tool, Course, Project };

// The record a new comment is answered with: the short one names the author
// by user name; the long one by nickname and adds the camel-case keys; the
// long one with snake ids also has "comment_Id" and "user_id".
enum class AddedComment : std::uint8_t { Short, Long, LongWithSnakeIds };

// The body of a deleted comment: {"data": {}, "message": "success"}, the
// same with {"message": "Comment deleted successfully"} as "data", or that
// message alone without "data".
enum class DeletedComment : std::uint8_t { EmptyData, MessageAsData, MessageOnly };

// The words of the review queue and the review: the kind word, its plural
// and its Chinese name, matched byte for byte.
using Words = std::array<std::string_view, 3>;

struct Kind {
  ItemKind id;
  std::string_view word;     // resource_type in likes, collections and comments
  std::string_view table;    // the item table
  std::string_view key;      // its key column
  std::string_view prefix;   // the route group
  std::string_view idParam;  // the path parameter of the item id

  // Likes, bookmarks and views (ItemHandler, ItemMarks).
  std::string_view viewPath;      // the last word of the view route
  std::string_view bookmarkPath;  // the last word of the bookmark routes
  std::string_view likesKey;      // the count of a like reply
  // Wraps of a failed insert or delete of the mark.
  std::string_view likeFailure, unlikeFailure, collectFailure, uncollectFailure;
  bool liveBookmarkCount;    // bookmark replies count the rows, not the stored counter
  bool viewsOfApprovedOnly;  // the view reply shows 0 for an item not approved

  // Comment threads (ItemHandler, CommentThreads).
  std::string_view commentPageSize;  // the default "limit" of a page
  bool cursorLeadingDigits;          // the page's "cursor" by its leading digits, else by the number rule
  bool avatarOnComments;             // listed comments carry "avatar" beside "avater"
  bool userIdOnComments;             // listed comments carry "userId"
  bool avatarOnReplies;              // replies, listed and new, carry "avatar"
  bool replyByNickname;              // a new reply names its author by nickname, else by user name
  AddedComment added;
  DeletedComment deleted;
  bool deletedReplyEchoesId;         // a deleted reply answers {"commentId": the path's id}
  std::string_view commentLikedKey;  // the flag of a comment like reply
  // Wraps of failed writes; empty: the database's text as it is.
  std::string_view deleteCommentFailure, likeCommentFailure, unlikeCommentFailure;
  // The catalogue's replies.
  std::string_view notFound = {};    // a detail that does not exist
  std::string_view submitted = {};   // the message of a stored submission
  std::string_view submitWord = {};  // its "resourceType"
  std::string_view submitKey = {};   // the request's text it shows back
  // Review and personal lists.
  Words reviewWords{};       // names the kind in the review queue and the review
  std::string_view listKey;  // its list in the personal lists ("tools", "teaches", "resources")
  // The submitter's lists show its status and the submitter may change it;
  // a review of a kind without it also writes the status-change log, and
  // its table may lack the status columns.
  bool tracksStatus = false;
};

// The likes, bookmarks, views and comment threads of a row (ToolHandler::
// LikeTool, CourseHandler::CollectCourse, ...) are ItemHandler's, one
// instance per row; app/routes.cpp (ItemRoutes) names each operation.
inline constexpr Kind kTool{
    .id = ItemKind::Tool,
    .word = "tool",
    .table = "tools",
    .key = "resource_id",
    .prefix = "/tools",
    .idParam = "resourceId",
    .viewPath = "/views",
    .bookmarkPath = "/collections",
    .likesKey = "likes",
    .likeFailure = "failed to add like",
    .unlikeFailure = "failed to remove like",
    .collectFailure = "failed to collect tool",
    .uncollectFailure = "failed to uncollect tool",
    .liveBookmarkCount = true,
    .viewsOfApprovedOnly = true,
    .commentPageSize = "20",
    .cursorLeadingDigits = true,
    .avatarOnComments = true,
    .userIdOnComments = false,
    .avatarOnReplies = true,
    .replyByNickname = true,
    .added = AddedComment::Long,
    .deleted = DeletedComment::EmptyData,
    .deletedReplyEchoesId = false,
    .commentLikedKey = "isliked",
    .deleteCommentFailure = "",
    .likeCommentFailure = "",
    .unlikeCommentFailure = "",
    .notFound = "Tool not found",
    .submitted = "Tool submitted successfully",
    .submitWord = "tool",
    .submitKey = "resource",  // the link
    .reviewWords = {"tool", "tools", "工具"},
    .listKey = "tools",
    .tracksStatus = true,
};
inline constexpr Kind kCourse{
    .id = ItemKind::Course,
    .word = "course",
    .table = "courses",
    .key = "course_id",
    .prefix = "/course",
    .idParam = "courseId",
    .viewPath = "/view",
    .bookmarkPath = "/collections",
    .likesKey = "likes",
    .likeFailure = "failed to like course",
    .unlikeFailure = "failed to unlike course",
    .collectFailure = "failed to collect course",
    .uncollectFailure = "failed to uncollect course",
    .liveBookmarkCount = false,
    .viewsOfApprovedOnly = false,
    .commentPageSize = "20",
    .cursorLeadingDigits = false,
    .avatarOnComments = false,
    .userIdOnComments = true,
    .avatarOnReplies = false,
    .replyByNickname = false,
    .added = AddedComment::Short,
    .deleted = DeletedComment::MessageAsData,
    .deletedReplyEchoesId = true,
    .commentLikedKey = "isliked",
    .deleteCommentFailure = "failed to delete comment",
    .likeCommentFailure = "failed to like comment",
    .unlikeCommentFailure = "failed to unlike comment",
    .notFound = "Course not found",
    .submitted = "Course submitted successfully",
    .submitWord = "course",
    .submitKey = "name",
    .reviewWords = {"course", "courses", "课程"},
    .listKey = "teaches",
    .tracksStatus = false,
};
inline constexpr Kind kProject{
    .id = ItemKind::Project,
    .word = "project",
    .table = "projects",
    .key = "project_id",
    .prefix = "/projects",
    .idParam = "projectId",
    .viewPath = "/view",
    .bookmarkPath = "/collected",
    .likesKey = "likecounts",
    .likeFailure = "failed to like project",
    .unlikeFailure = "failed to unlike project",
    .collectFailure = "failed to collect project",
    .uncollectFailure = "failed to uncollect project",
    .liveBookmarkCount = true,
    .viewsOfApprovedOnly = false,
    .commentPageSize = "10",
    .cursorLeadingDigits = false,
    .avatarOnComments = true,
    .userIdOnComments = true,
    .avatarOnReplies = false,
    .replyByNickname = false,
    .added = AddedComment::LongWithSnakeIds,
    .deleted = DeletedComment::MessageOnly,
    .deletedReplyEchoesId = false,
    .commentLikedKey = "isLiked",
    .deleteCommentFailure = "",
    .likeCommentFailure = "",
    .unlikeCommentFailure = "",
    .notFound = "Project not found",
    .submitted = "Project uploaded successfully",
    .submitWord = "resource",  // an upload's word, not "project"
    .submitKey = "resource",   // the repository link
    .reviewWords = {"project", "projects", "项目"},
    .listKey = "resources",
    .tracksStatus = true,
};

inline constexpr std::array<const Kind*, 3> kAll{&kTool, &kCourse, &kProject};

// Of() and the per-kind arrays of the wiring index by ItemKind.
static_assert([] {
  for (std::size_t i = 0; i < kAll.size(); ++i) {
    if (static_cast<std::size_t>(kAll[i]->id) != i) return false;
  }
  return true;
}());

inline constexpr const Kind& Of(ItemKind id) { return *kAll[static_cast<std::size_t>(id)]; }

// The kind whose word this is exactly ("tool", "course", "project"), or
// nothing.
inline constexpr const Kind* Named(std::string_view word) {
  for (const Kind* k : kAll) {
    if (k->word == word) return k;
  }
  return nullptr;
}

// The words of the review queue that name comments, which are not moderated.
inline constexpr Words kCommentWords{"comment", "comments", "评论"};

inline constexpr bool OneOf(const Words& words, std::string_view word) {
  for (auto w : words) {
    if (w == word) return true;
  }
  return false;
}

// The kind that a word of the review queue or the review names, or nothing.
inline constexpr const Kind* Reviewed(std::string_view word) {
  for (const Kind* k : kAll) {
    if (OneOf(k->reviewWords, word)) return k;
  }
  return nullptr;
}

}  // namespace lorvane::kind
