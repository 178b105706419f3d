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

struct Kind {
  ItemKind id;
  std::string_view word;     // resource_type in likes, collections and comments
  std::string_view table;    // the item table
  std::string_view key;      // its key column
  std::string_view prefix;   // the route group
  std::string_view idParam;  // the path parameter of the item id

  // The catalogue's replies.
  std::string_view notFound = {};    // a detail that does not exist
  std::string_view submitted = {};   // the message of a stored submission
  std::string_view submitWord = {};  // its "resourceType"
  std::string_view submitKey = {};   // the request's text it shows back
};

inline constexpr Kind kTool{
    .id = ItemKind::Tool,
    .word = "tool",
    .table = "tools",
    .key = "resource_id",
    .prefix = "/tools",
    .idParam = "resourceId",
    .notFound = "Tool not found",
    .submitted = "Tool submitted successfully",
    .submitWord = "tool",
    .submitKey = "resource",  // the link
};
inline constexpr Kind kCourse{
    .id = ItemKind::Course,
    .word = "course",
    .table = "courses",
    .key = "course_id",
    .prefix = "/course",
    .idParam = "courseId",
    .notFound = "Course not found",
    .submitted = "Course submitted successfully",
    .submitWord = "course",
    .submitKey = "name",
};
inline constexpr Kind kProject{
    .id = ItemKind::Project,
    .word = "project",
    .table = "projects",
    .key = "project_id",
    .prefix = "/projects",
    .idParam = "projectId",
    .notFound = "Project not found",
    .submitted = "Project uploaded successfully",
    .submitWord = "resource",  // an upload's word, not "project"
    .submitKey = "resource",   // the repository link
};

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

}  // namespace lorvane::kind
