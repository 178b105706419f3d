#include "handler/tool_handler.hpp"

#include "handler/common.hpp"
#include "http/binding.hpp"
#include "model/tool.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

void ToolHandler::GetTools(http::Request& req, http::Response& res) const {
  auto categories = req.QueryList("catagory");
  auto tags = req.QueryList("tag");
  auto pageSize = ParseNumber(req.QueryOr("page_size", "10"));
  Answer(res, toolService_->GetTools(req.Ctx(), categories, tags, req.Query("sort"), req.Query("cursor"),
                                     pageSize));
}

void ToolHandler::SearchTools(http::Request& req, http::Response& res) const {
  auto pageSize = ParseNumber(req.QueryOr("page_size", "10"));
  Answer(res, toolService_->SearchTools(req.Ctx(), req.Query("keyword"), req.Query("cursor"), pageSize));
}

void ToolHandler::GetTool(http::Request& req, http::Response& res) const {
  auto result = toolService_->GetTool(req.Ctx(), req.Param("resourceId"), req.UserID());
  if (!result) return Error(res, 404, "Tool not found");
  Success(res, *result);
}

void ToolHandler::SubmitTool(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ToolSubmitRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  auto result = toolService_->SubmitTool(req.Ctx(), req.UserID(), *body);
  if (!result) return Error(res, 500, result.error().message);
  Success(res, *result);
}

std::shared_ptr<ToolHandler> NewToolHandler(std::shared_ptr<service::ToolService> service) {
  return std::make_shared<ToolHandler>(std::move(service));
}

}  // namespace lorvane::handler
