#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "model/catalogue.hpp"
#include "model/project.hpp"
#include "repository/submission.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Approved projects of the catalogue, and the likes, bookmarks, views and
// comment threads of projects. Item and comment ids from paths are passed on
// as text; list paging is by row offset.
class ProjectRepository {
 public:
  virtual ~ProjectRepository() = default;
  // Stores an uploaded project as "pending" with its tech stack, images in
  // order and the caller as author, all in one transaction.
  virtual Result<model::Submission> Create(const Context& ctx, std::int64_t user_id,
                                           const model::ProjectUploadRequest& project) const = 0;
  // An author replaces the texts, the tech stack and the images in one
  // transaction that also tests the authorship ("unauthorized: user is not
  // the author of this project", Forbidden); answers with the detail, or
  // nothing when the project is not approved.
  virtual Result<std::optional<model::ProjectDetail>> Update(
      const Context& ctx, std::int64_t user_id, std::string_view project_id,
      const model::ProjectUploadRequest& project) const = 0;
  // The detail of an approved project (GetByID); nothing when there is none.
  virtual Result<std::optional<model::ProjectDetail>> GetDetail(const Context& ctx,
                                                                std::string_view project_id) const = 0;
  virtual Result<std::vector<model::ProjectSummary>> GetProjects(const Context& ctx,
                                                                 std::string_view category,
                                                                 const std::vector<std::string>& technologies,
                                                                 std::string_view sort,
                                                                 model::Page page) const = 0;
  // The search leaves out a row it cannot read (the list fails on it).
  virtual Result<std::vector<model::ProjectSummary>> Search(const Context& ctx, std::string_view keyword,
                                                            const std::vector<std::string>& categories,
                                                            model::Page page) const = 0;
};

// large_submissions: the turns of large submissions (kLargeSubmissionSlots),
// shared by the submitting repositories.
std::shared_ptr<ProjectRepository> NewProjectRepository(
    std::shared_ptr<db::Database> db, std::shared_ptr<ConcurrencyLimit> large_submissions =
                                          std::make_shared<ConcurrencyLimit>(kLargeSubmissionSlots));

}  // namespace lorvane::repository
