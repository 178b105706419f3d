#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/admin_service.hpp"

namespace lorvane::handler {

// The review queue and the verdicts; every route sits behind AuthMiddleware
// and AdminMiddleware.
class AdminHandler final {
 public:
  explicit AdminHandler(std::shared_ptr<service::AdminService> service) : adminService_(std::move(service)) {}

  void GetPending(http::Request& req, http::Response& res) const;
  void ReviewItem(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<service::AdminService> adminService_;
};

std::shared_ptr<AdminHandler> NewAdminHandler(std::shared_ptr<service::AdminService> service);

// The queue's row offset: the cursor when it is not 0, else (page - 1) times
// the page size as sent (so page 0 gives a negative offset, which the
// database refuses). Saturates at the 64-bit limits.
std::int64_t PendingOffset(std::int64_t page, std::int64_t page_size, std::int64_t cursor);

}  // namespace lorvane::handler
