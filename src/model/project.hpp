#pragma once
// The request record of a project upload and of a project update, and the
// projects the catalogue reads.

#include <cstdint>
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

// A project of the list or the search. NULL texts read as "".
struct ProjectSummary {
  std::int64_t id = 0;
  std::string type, name, description, category, cover;
  std::vector<std::string> technologies, authors;  // authors' user names
  std::int64_t views = 0, loves = 0, collections = 0;
  std::string createdDate;  // YYYY-MM-DD
};

struct ProjectAuthor {
  std::int64_t id = 0;
  std::string name;  // nickname, else user name
  std::string avatar;
  std::string username;
};

// The detail of an approved project.
struct ProjectDetail {
  std::int64_t id = 0;
  std::string type, name, description, detail, github, category, cover;
  std::vector<std::string> technologies, images;
  std::vector<ProjectAuthor> authors;
  std::int64_t views = 0, collections = 0, comments = 0;
  std::string createdDate;
};

}  // namespace lorvane::model
