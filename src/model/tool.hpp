#pragma once
// The request record of a tool submission and the tools the catalogue reads.

#include <cstdint>
#include <string>
#include <vector>

namespace lorvane::model {

struct ToolSubmitRequest {
  std::string Name;
  std::string Link;
  std::string Description;
  std::string DescriptionDetail;
  std::string Category;
  std::vector<std::string> Tags;
  std::vector<std::string> Images;

  template <class B>
  void Bind(B& b) {
    b.Text("name", Name, "required");
    b.Text("link", Link, "required");
    b.Text("description", Description, "required");
    b.Text("description_detail", DescriptionDetail, "required");
    b.Text("catagory", Category, "required");
    b.List("tags", Tags, "required");
    b.List("images", Images);
  }
};

// A tool of the list or the search (which reads only its first image). NULL
// texts read as "".
struct ToolSummary {
  std::int64_t id = 0;
  std::string type, name, description, category;
  std::vector<std::string> tags, images, contributors;
  std::int64_t views = 0, loves = 0, collections = 0;
  std::string createdDate;  // YYYY-MM-DD
};

// The detail of an approved tool; liked and collected are the caller's.
struct ToolDetail {
  std::int64_t id = 0;
  std::string type, name, link, description, detail, category;
  std::vector<std::string> images, tags;
  std::int64_t views = 0, collections = 0, loves = 0, comments = 0;
  bool liked = false, collected = false;
  std::string createdDate;
};

}  // namespace lorvane::model
