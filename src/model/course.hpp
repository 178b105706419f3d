#pragma once
// The request records of course submission and course resources, and the
// courses the catalogue reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::model {

// A course's category is a list under "category" (tools and projects have
// one "catagory" text).
struct CourseSubmitRequest {
  std::string Name;
  std::string Semester;
  std::int64_t Credit = 0;
  std::vector<std::string> Teacher;
  std::vector<std::string> Category;
  std::string Cover;
  std::vector<std::string> Resources;  // accepted, not stored

  template <class B>
  void Bind(B& b) {
    b.Text("name", Name, "required");
    b.Text("semester", Semester);
    b.Int("credit", Credit);
    b.List("teacher", Teacher);
    b.List("category", Category);
    b.Text("cover", Cover);
    b.List("resources", Resources);
  }
};

// "file" is the text reference of an uploaded file, never file content.
struct CourseUploadRequest {
  std::string File;
  std::string Resource;
  std::string Description;
  std::vector<std::string> Tags;  // accepted, not stored

  static constexpr const char* kFields[] = {"file", "resource", "description", "tags"};

  template <class B>
  void Bind(B& b) {
    b.Text("file", File);
    b.Text("resource", Resource);
    b.Text("description", Description, "required");
    b.List("tags", Tags);
  }
};

// A course of the list or the search. NULL texts read as "". The list
// reads each course's first teacher and first category and its number of
// resources; the search reads all teachers and categories.
struct CourseSummary {
  std::int64_t id = 0, credit = 0, views = 0, loves = 0, collections = 0;
  std::string type, name, semester, cover;
  std::vector<std::string> teachers, categories;
  std::int64_t resources = 0;  // links and files (the list only)
};

// A link or an uploaded file of a course; reference is its address or the
// file's stored reference.
struct CourseResource {
  std::int64_t id = 0;
  std::string intro, reference;
};

struct CourseResources {
  std::vector<CourseResource> links, files;
};

// The detail of a course; liked and collected are the caller's.
struct CourseDetail {
  std::int64_t id = 0, credit = 0, views = 0, loves = 0, collections = 0, comments = 0;
  std::string type, name, description, semester, cover;
  std::vector<std::string> categories, teachers, contributors;
  CourseResources resources;
  bool liked = false, collected = false;
  std::string createdDate;  // YYYY-MM-DD
};

// The rows a resource upload added: its link and/or its file.
struct UploadedResource {
  std::optional<CourseResource> link, file;
  std::string submitTime;  // the server's local time, YYYY-MM-DD HH:MM:SS
};

}  // namespace lorvane::model
