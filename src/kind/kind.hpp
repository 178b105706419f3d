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
  Words reviewWords{};       // names the kind in the review queue and the review
  std::string_view listKey;  // its list in the personal lists ("tools", "teaches", "resources")
  // The submitter's lists show its status and the submitter may change it;
  // a review of a kind without it also writes the status-change log, and
  // its table may lack the status columns.
  bool tracksStatus = false;
};

inline constexpr Kind kTool{.id = ItemKind::Tool,
                            .word = "tool",
                            .table = "tools",
                            .key = "resource_id",
                            .prefix = "/tools",
                            .idParam = "resourceId",
                            .reviewWords = {"tool", "tools", "工具"},
                            .listKey = "tools",
                            .tracksStatus = true};
inline constexpr Kind kCourse{.id = ItemKind::Course,
                              .word = "course",
                              .table = "courses",
                              .key = "course_id",
                              .prefix = "/course",
                              .idParam = "courseId",
                              .reviewWords = {"course", "courses", "课程"},
                              .listKey = "teaches",
                              .tracksStatus = false};
inline constexpr Kind kProject{.id = ItemKind::Project,
                               .word = "project",
                               .table = "projects",
                               .key = "project_id",
                               .prefix = "/projects",
                               .idParam = "projectId",
                               .reviewWords = {"project", "projects", "项目"},
                               .listKey = "resources",
                               .tracksStatus = true};

inline constexpr std::array<const Kind*, 3> kAll{&kTool, &kCourse, &kProject};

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
