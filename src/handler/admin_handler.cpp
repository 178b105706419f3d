/*
 * Serves the admin review queue and verdicts. GetPending turns the page, page_size and cursor
 * query values into a row window, asks the admin service for pending items of the requested type
 * and sort, and renders them. ReviewItem binds the verdict body, maps the verdict word to a stored
 * state and passes it to the service along with the item id from the path.
 */
#include "handler/admin_handler.hpp"

#include <limits>

#include "handler/common.hpp"
#include "handler/render_accounts.hpp"
#include "http/binding.hpp"
#include "model/moderation.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

using response::Fail;
using response::Render;

std::int64_t PendingOffset(std::int64_t page, std::int64_t page_size, std::int64_t cursor) {
  if (cursor != 0) return cursor;
  // The product is formed in 128 bits so that it cannot overflow before it is clamped; e.g. page
  // 3, size 10 gives offset 20, while cursor 7 gives 7 whatever the page.
  __int128 offset = (static_cast<__int128>(page) - 1) * page_size;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (offset > kMax) return kMax;
  if (offset < kMin) return kMin;
  return static_cast<std::int64_t>(offset);
}

void AdminHandler::GetPending(http::Request& req, http::Response& res) const {
  auto page = ParseNumber(req.QueryOr("page", "1"));
  auto page_size = ParseNumber(req.QueryOr("page_size", "10"));
  auto cursor = ParseNumber(req.Query("cursor"));
  // A page size of 0 becomes 10 in the window's limit only; the offset was already computed from
  // the value as sent.
  model::PageWindow window{PendingOffset(page, page_size, cursor), page_size != 0 ? page_size : 10};
  auto pending = adminService_->GetPending(req.Ctx(), req.Query("type"), window, req.Query("sort"));
  if (!pending) return Fail(res, pending.error());
  Render(res, [&](json::Out& out) { render::Pending(out, *pending); });
}

// The verdict words "approve" and "reject" become the states "approved" and
// "rejected"; any other word is stored as sent.
void AdminHandler::ReviewItem(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ReviewRequest>(req);
  if (!body) return Fail(res, InvalidRequest());
  if (body->Action.empty()) return Fail(res, InvalidInput("action is required"));
  // status views either the body's text or a string literal, and both outlive the service call
  // below.
  std::string_view status = body->Action;
  if (status == "approve") status = "approved";
  if (status == "reject") status = "rejected";
  auto done = adminService_->ReviewItem(req.Ctx(), body->ResourceType,
                                        {req.Param("itemId"), status, body->RejectReason});
  if (!done) return Fail(res, done.error());
  Render(res, [](json::Out& out) { render::Message(out, "Review completed successfully"); });
}

std::shared_ptr<AdminHandler> NewAdminHandler(std::shared_ptr<service::AdminService> service) {
  return std::make_shared<AdminHandler>(std::move(service));
}

}  // namespace lorvane::handler
