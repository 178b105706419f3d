#include "service/admin_service.hpp"

#include <boost/json/array.hpp>
#include <vector>

namespace lorvane::service {

ItemKind KindOf(std::string_view word) {
  if (word == "tool" || word == "tools" || word == "工具") return ItemKind::kTool;
  if (word == "course" || word == "courses" || word == "课程") return ItemKind::kCourse;
  if (word == "project" || word == "projects" || word == "项目") return ItemKind::kProject;
  if (word == "comment" || word == "comments" || word == "评论") return ItemKind::kComment;
  return ItemKind::kNone;
}

namespace {

using Entries = std::vector<RecordMap>;

void Append(Entries& to, Result<Entries> page) {
  if (!page) return;
  for (auto& e : *page) to.push_back(std::move(e));
}

class adminService final : public AdminService {
 public:
  adminService(std::shared_ptr<repository::ToolRepository> toolRepo,
               std::shared_ptr<repository::CourseRepository> courseRepo,
               std::shared_ptr<repository::ProjectRepository> projectRepo)
      : toolRepo_(std::move(toolRepo)),
        courseRepo_(std::move(courseRepo)),
        projectRepo_(std::move(projectRepo)) {}

  // The sort word is accepted for the clients that send it; the queue has
  // one order.
  Result<RecordMap> GetPending(const Context& ctx, std::string_view kind, std::int64_t offset,
                               std::int64_t limit, std::string_view) const override {
    Entries entries;
    switch (KindOf(kind)) {
      case ItemKind::kTool:
      case ItemKind::kCourse:
      case ItemKind::kProject: {
        auto page = PendingOf(ctx, KindOf(kind), offset, limit);
        if (!page) return page.error();
        entries = std::move(*page);
        break;
      }
      case ItemKind::kComment:
        // Comments are not moderated: an empty page, written as [].
        return RecordMap{{"total", 0},
                         {"cursor", offset},
                         {"data", boost::json::array{}},
                         {"results", boost::json::array{}}};
      case ItemKind::kNone:
        // All kinds: a kind that fails adds nothing.
        Append(entries, toolRepo_->GetPending(ctx, offset, limit));
        Append(entries, courseRepo_->GetPending(ctx, offset, limit));
        Append(entries, projectRepo_->GetPending(ctx, offset, limit));
        break;
    }
    boost::json::value list = nullptr;
    if (!entries.empty()) {
      boost::json::array items;
      items.reserve(entries.size());
      for (auto& e : entries) items.emplace_back(std::move(e));
      list = std::move(items);
    }
    auto total = static_cast<std::int64_t>(entries.size());
    return RecordMap{{"total", total}, {"cursor", offset}, {"data", list}, {"results", list}};
  }

  Result<void> ReviewItem(const Context& ctx, std::string_view item_id, std::string_view status,
                          std::string_view kind, std::string_view reason) const override {
    switch (KindOf(kind)) {
      case ItemKind::kTool:
        if (auto r = toolRepo_->UpdateToolStatus(ctx, item_id, status, reason); !r) {
          return wrap("failed to review tool", r.error());
        }
        return {};
      case ItemKind::kCourse:
        if (auto r = courseRepo_->UpdateCourseStatus(ctx, item_id, status, reason); !r) {
          return wrap("failed to review course", r.error());
        }
        return {};
      case ItemKind::kProject:
        if (auto r = projectRepo_->UpdateProjectStatus(ctx, item_id, status, reason); !r) {
          return wrap("failed to review project", r.error());
        }
        return {};
      default:
        // Without a known kind the id is taken as a tool's.
        if (auto r = toolRepo_->UpdateToolStatus(ctx, item_id, status, reason); !r) {
          return wrap("item not found or cannot be reviewed", r.error());
        }
        return {};
    }
  }

 private:
  Result<Entries> PendingOf(const Context& ctx, ItemKind kind, std::int64_t offset,
                            std::int64_t limit) const {
    if (kind == ItemKind::kTool) return toolRepo_->GetPending(ctx, offset, limit);
    if (kind == ItemKind::kCourse) return courseRepo_->GetPending(ctx, offset, limit);
    return projectRepo_->GetPending(ctx, offset, limit);
  }

  std::shared_ptr<repository::ToolRepository> toolRepo_;
  std::shared_ptr<repository::CourseRepository> courseRepo_;
  std::shared_ptr<repository::ProjectRepository> projectRepo_;
};

}  // namespace

std::shared_ptr<AdminService> NewAdminService(std::shared_ptr<repository::ToolRepository> toolRepo,
                                              std::shared_ptr<repository::CourseRepository> courseRepo,
                                              std::shared_ptr<repository::ProjectRepository> projectRepo) {
  return std::make_shared<adminService>(std::move(toolRepo), std::move(courseRepo), std::move(projectRepo));
}

}  // namespace lorvane::service
