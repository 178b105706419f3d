/*
 * Serves the tool routes: each method reads query, path or body values from the request, calls the
 * tool service and hands the result to the catalogue renderers, which answer either the data or
 * the service's error.
 */
#include "handler/tool_handler.hpp"

#include "handler/common.hpp"
#include "handler/render_catalogue.hpp"
#include "http/binding.hpp"
#include "model/tool.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

namespace {

// {"data": tools or null, "message": "success"}.
void ToolPage(http::Response& res, const Result<std::vector<model::ToolSummary>>& tools, bool search) {
  // Page writes the rows under "data"; the search flag is passed on to ToolRow so that only search
  // results show [] for a tool without images.
  render::Reply(res, tools, [&](json::Out& out, const std::vector<model::ToolSummary>& rows) {
    render::Page(out, "data", rows,
                 [&](json::Out& o, const model::ToolSummary& t) { render::ToolRow(o, t, search); });
  });
}

}  // namespace

void ToolHandler::GetTools(http::Request& req, http::Response& res) const {
  // Filters may repeat, so every "catagory" and "tag" query value is collected; "page_size" falls
  // back to "10" when absent.
  auto categories = req.QueryList("catagory");
  auto tags = req.QueryList("tag");
  auto pageSize = ParseNumber(req.QueryOr("page_size", "10"));
  ToolPage(
      res,
      toolService_->GetTools(req.Ctx(), categories, tags, req.Query("sort"), req.Query("cursor"), pageSize),
      false);
}

void ToolHandler::SearchTools(http::Request& req, http::Response& res) const {
  auto pageSize = ParseNumber(req.QueryOr("page_size", "10"));
  ToolPage(res, toolService_->SearchTools(req.Ctx(), req.Query("keyword"), req.Query("cursor"), pageSize),
           true);
}

void ToolHandler::GetTool(http::Request& req, http::Response& res) const {
  // The caller's user id goes to the service along with the path id; the detail is written under
  // "data" with the message "success".
  render::Reply(res, toolService_->GetTool(req.Ctx(), req.Param("resourceId"), req.UserID()),
                [](json::Out& out, const model::ToolDetail& tool) {
                  render::Envelope(out, "data", "success",
                                   [&](json::Out& o) { render::ToolDetail(o, tool); });
                });
}

void ToolHandler::SubmitTool(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ToolSubmitRequest>(req);
  // A body that fails binding is answered as an invalid request before the service is called;
  // otherwise the submitted Link is echoed in the reply.
  if (!body) return Fail(res, InvalidRequest());
  render::Submitted(res, kind::kTool, toolService_->SubmitTool(req.Ctx(), req.UserID(), *body), body->Link);
}

std::shared_ptr<ToolHandler> NewToolHandler(std::shared_ptr<service::ToolService> service) {
  return std::make_shared<ToolHandler>(std::move(service));
}

}  // namespace lorvane::handler
