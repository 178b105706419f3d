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
};

inline constexpr Kind kTool{ItemKind::Tool, "tool", "tools", "resource_id", "/tools", "resourceId"};
inline constexpr Kind kCourse{ItemKind::Course, "course", "courses", "course_id", "/course", "courseId"};
inline constexpr Kind kProject{ItemKind::Project, "project",   "projects",
                               "project_id",      "/projects", "projectId"};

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
