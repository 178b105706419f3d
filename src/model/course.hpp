#pragma once
// The request records of course submission and course resources.

#include <cstdint>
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

}  // namespace lorvane::model
