#pragma once
// The stage around list handlers whose page size the client picks: the
// request takes its rows from the server-wide RowBudget before the handler
// reads, and gives them back once the reply is rendered. Large pages then
// wait their turn instead of all holding their rows, their JSON and their
// rendered bodies at once; small pages pass straight through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/router.hpp"
#include "utils/row_budget.hpp"

namespace lorvane::middleware {

// How many rows a request asks for; negative means no bound.
using RowsAsked = std::function<std::int64_t(const http::Request&)>;

// The query value `name` by the handlers' number rule, `fallback` when absent.
RowsAsked QueryRows(std::string name, std::string fallback);
// The review queue: "page_size" (0 reads as 10), three times over when the
// queue lists every kind ("type" not one kind word).
RowsAsked PendingQueueRows();

// Runs handler while the request holds its rows from budget. A request
// cancelled while it waits is answered with the cancellation error (its
// client has gone) and never reaches the handler.
http::Handler WithinBudget(std::shared_ptr<RowBudget> budget, RowsAsked rows, http::Handler handler);

}  // namespace lorvane::middleware
