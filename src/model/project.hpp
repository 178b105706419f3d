#pragma once
// The request record of a project upload and of a project update.

#include <string>
#include <vector>

namespace lorvane::model {

struct ProjectUploadRequest {
  std::string Name;
  std::string Description;
  std::string Detail;
  std::string Github;
  std::vector<std::string> TechStack;
  std::string Category;
  std::vector<std::string> Images;

  template <class B>
  void Bind(B& b) {
    b.Text("name", Name, "required");
    b.Text("description", Description, "required");
    b.Text("detail", Detail, "required");
    b.Text("github", Github);
    b.List("techStack", TechStack, "required");
    b.Text("catagory", Category, "required");
    b.List("images", Images);
  }
};

}  // namespace lorvane::model
