#pragma once
// The request record of a tool submission.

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

}  // namespace lorvane::model
