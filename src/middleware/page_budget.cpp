/*
 * Provides the row counters and the wrapper that makes a handler wait for its rows. WithinBudget
 * asks a RowsAsked function for the count and takes a permit from RowBudget. The permit lives
 * until the lambda returns, which is after the handler has run.
 */
#include "middleware/page_budget.hpp"

#include <limits>
#include <utility>

#include "kind/kind.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::middleware {

RowsAsked QueryRows(std::string name, std::string fallback) {
  return [name = std::move(name), fallback = std::move(fallback)](const http::Request& req) {
    return ParseNumber(req.QueryOr(name, fallback));
  };
}

RowsAsked PendingQueueRows() {
  return [](const http::Request& req) -> std::int64_t {
    std::int64_t limit = ParseNumber(req.QueryOr("page_size", "10"));
    // Zero becomes the default of 10; a negative value is passed on unchanged, meaning no bound.
    if (limit == 0) limit = 10;
    if (limit < 0) return limit;
    auto type = req.Query("type");
    if (kind::Reviewed(type) != nullptr) return limit;  // one kind's queue
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // A queue of every kind is charged three times the page, so 20 becomes 60; the charge is
    // capped at the int64 maximum.
    return limit > kMax / 3 ? kMax : limit * 3;
  };
}

http::Handler WithinBudget(std::shared_ptr<RowBudget> budget, RowsAsked rows, http::Handler handler) {
  return [budget = std::move(budget), rows = std::move(rows), handler = std::move(handler)](
             http::Request& req, http::Response& res) {
    auto permit = budget->Take(req.Ctx(), rows(req));
    // When no permit is given, the handler never runs.
    if (!permit) return response::Fail(res, permit.error());
    handler(req, res);
  };
}

}  // namespace lorvane::middleware
