/*
 * Checks the page-size budget middleware. A RowsAsked function reads from the query how many rows
 * a request asks for. WithinBudget holds that many rows of a shared RowBudget around the wrapped
 * handler. Each case drives a Request straight through the handler and reads InUse during the call
 * and after it.
 */
#include "middleware/page_budget.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace lorvane {
namespace {

TEST(PageBudget, RowsAskedReadTheRoutesSizeParameter) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The arguments are the parameter name and its default text. An absent parameter gives 20, but
  // an empty or non-numeric one gives 0, a negative passes through, and other names are ignored.
  auto limit = middleware::QueryRows("limit", "20");
  // A type of tool, course or project asks for one list. No type or an unknown type asks for all
  // three, so page_size=200 becomes 600. Three times the int64 maximum saturates at kMax instead
  // of wrapping.
  auto pending = middleware::PendingQueueRows();
  struct Case {
    const middleware::RowsAsked* rows;
    std::string target;
    std::int64_t want;
  } cases[] = {
      {&limit, "/c", 20},
      {&limit, "/c?limit=5000", 5000},
      {&limit, "/c?limit=", 0},
      {&limit, "/c?limit=12abc", 0},
      {&limit, "/c?limit=-3", -3},
      {&limit, "/c?page_size=5000", 20},
      // The review queue: 0 reads as 10, and every kind at once is three lists.
      {&pending, "/p", 30},
      {&pending, "/p?page_size=0", 30},
      {&pending, "/p?page_size=200&type=tool", 200},
      {&pending, "/p?page_size=200&type=course", 200},
      {&pending, "/p?page_size=200&type=project", 200},
      {&pending, "/p?page_size=200", 600},
      {&pending, "/p?page_size=200&type=comment", 600},
      {&pending, "/p?page_size=-1", -1},
      {&pending, "/p?page_size=9223372036854775807", kMax},
  };
  for (const auto& c : cases) {
    http::Request req("GET", c.target, {}, "");
    EXPECT_EQ((*c.rows)(req), c.want) << c.target;
  }
}

TEST(PageBudget, TheHandlerRunsHoldingThePagesRows) {
  // With these arguments, asks of up to 100 rows hold nothing and larger asks hold their full
  // count. Anything above 1000 holds 1000: the default 10 and 100 hold 0, 101 holds 101, and 99999
  // holds 1000.
  auto budget = std::make_shared<RowBudget>(1000, 100);
  std::int64_t seen = -1;
  auto handler = middleware::WithinBudget(budget, middleware::QueryRows("limit", "10"),
                                          [&](http::Request&, http::Response& res) {
                                            // InUse is read from inside the handler because that
                                            // is the only point where the hold can be seen.
                                            seen = budget->InUse();
                                            res.Send(200, "text/plain", "page");
                                          });
  struct Case {
    std::string target;
    std::int64_t held;
  } cases[] = {{"/l", 0}, {"/l?limit=100", 0}, {"/l?limit=101", 101}, {"/l?limit=99999", 1000}};
  for (const auto& c : cases) {
    http::Request req("GET", c.target, {}, "");
    http::Response res;
    handler(req, res);
    EXPECT_EQ(res.body, "page") << c.target;
    EXPECT_EQ(seen, c.held) << c.target;
    // The hold is released when the handler returns, so no case's rows carry into the next one.
    EXPECT_EQ(budget->InUse(), 0) << c.target;
  }
}

TEST(PageBudget, ACancelledRequestNeverReachesTheHandler) {
  auto budget = std::make_shared<RowBudget>(1000, 100);
  bool ran = false;
  auto handler = middleware::WithinBudget(budget, middleware::QueryRows("limit", "10"),
                                          [&](http::Request&, http::Response& res) {
                                            ran = true;
                                            res.Send(200, "text/plain", "page");
                                          });
  http::Request req("GET", "/l?limit=500", {}, "");
  // The request is cancelled before the call, so the wrapper must answer without taking rows or
  // running the handler.
  req.Ctx().Cancel();
  http::Response res;
  handler(req, res);
  EXPECT_FALSE(ran);
  EXPECT_EQ(res.status, 500u);
  EXPECT_EQ(res.body, R"({"message":"request cancelled","data":null})");
  EXPECT_EQ(budget->InUse(), 0);
}

}  // namespace
}  // namespace lorvane
