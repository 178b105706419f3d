#include "handler/tool_handler.hpp"

#include <boost/json/parse.hpp>

#include "handler/common.hpp"
#include "handler/render_catalogue.hpp"
#include "http/binding.hpp"
#include "model/tool.hpp"
#include "response/response.hpp"
#include "utils/numbers.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

namespace {

// The kind word the tool operations are handed (and do not consult): the
// query's "resourceType", else the body's, else "tool".
std::string KindWord(http::Request& req) {
  auto kind = req.Query("resourceType");
  if (kind.empty()) kind = FormField(req, "resourceType");
  return kind.empty() ? "tool" : kind;
}

// For the uncollect, whose body, when it has one, is JSON; a body that does
// not parse is ignored.
std::string KindWordFromJSON(http::Request& req) {
  auto kind = req.Query("resourceType");
  if (kind.empty() && !req.Body().empty()) {
    boost::system::error_code ec;
    auto body = boost::json::parse(req.Body(), ec);
    if (!ec && body.is_object()) {
      if (const auto* v = body.as_object().if_contains("resourceType"); v && v->is_string()) {
        kind = v->as_string();
      }
    }
  }
  return kind.empty() ? "tool" : kind;
}

// {"data": tools or null, "message": "success"}.
void ToolPage(http::Response& res, const Result<std::vector<model::ToolSummary>>& tools, bool search) {
  render::Reply(res, tools, [&](json::Out& out, const std::vector<model::ToolSummary>& rows) {
    render::Page(out, "data", rows,
                 [&](json::Out& o, const model::ToolSummary& t) { render::ToolRow(o, t, search); });
  });
}

}  // namespace

void ToolHandler::GetTools(http::Request& req, http::Response& res) const {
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
  render::Reply(res, toolService_->GetTool(req.Ctx(), req.Param("resourceId"), req.UserID()),
                [](json::Out& out, const model::ToolDetail& tool) {
                  render::Envelope(out, "data", "success",
                                   [&](json::Out& o) { render::ToolDetail(o, tool); });
                });
}

void ToolHandler::LikeTool(http::Request& req, http::Response& res) const {
  Answer(res, toolService_->LikeTool(req.Ctx(), req.UserID(), req.Param("resourceId")));
}

void ToolHandler::UnlikeTool(http::Request& req, http::Response& res) const {
  Answer(res, toolService_->UnlikeTool(req.Ctx(), req.UserID(), req.Param("resourceId")));
}

void ToolHandler::CollectTool(http::Request& req, http::Response& res) const {
  Answer(res, toolService_->CollectTool(req.Ctx(), req.UserID(), req.Param("resourceId"), KindWord(req)));
}

void ToolHandler::UncollectTool(http::Request& req, http::Response& res) const {
  Answer(res, toolService_->UncollectTool(req.Ctx(), req.UserID(), req.Param("resourceId"),
                                          KindWordFromJSON(req)));
}

void ToolHandler::AddView(http::Request& req, http::Response& res) const {
  Answer(res, toolService_->AddView(req.Ctx(), req.Param("resourceId")));
}

void ToolHandler::GetComments(http::Request& req, http::Response& res) const {
  auto limit = ParseNumber(req.QueryOr("limit", "20"));
  Answer(res, toolService_->GetComments(req.Ctx(), req.Param("resourceId"), req.Query("cursor"), limit));
}

void ToolHandler::AddComment(http::Request& req, http::Response& res) const {
  auto content = CommentText(req);
  if (!content) return Error(res, 400, "Invalid request data");
  Answer(res,
         toolService_->AddComment(req.Ctx(), req.UserID(), req.Param("resourceId"), KindWord(req), *content));
}

void ToolHandler::DeleteComment(http::Request& req, http::Response& res) const {
  Answer(res, toolService_->DeleteComment(req.Ctx(), req.UserID(), req.Param("resourceId"),
                                          req.Param("commentId")));
}

void ToolHandler::LikeComment(http::Request& req, http::Response& res) const {
  Answer(res,
         toolService_->LikeComment(req.Ctx(), req.UserID(), req.Param("resourceId"), req.Param("commentId")));
}

void ToolHandler::ReplyComment(http::Request& req, http::Response& res) const {
  auto content = CommentText(req);
  if (!content) return Error(res, 400, "Invalid request data");
  Answer(res, toolService_->ReplyComment(req.Ctx(), req.UserID(), req.Param("resourceId"),
                                         req.Param("commentId"), KindWord(req), *content));
}

void ToolHandler::DeleteReply(http::Request& req, http::Response& res) const {
  Answer(res,
         toolService_->DeleteReply(req.Ctx(), req.UserID(), req.Param("resourceId"), req.Param("commentId")));
}

void ToolHandler::SubmitTool(http::Request& req, http::Response& res) const {
  auto body = http::Bind<model::ToolSubmitRequest>(req);
  if (!body) return Error(res, 400, "Invalid request data");
  render::Submitted(res, kind::kTool, toolService_->SubmitTool(req.Ctx(), req.UserID(), *body), body->Link);
}

std::shared_ptr<ToolHandler> NewToolHandler(std::shared_ptr<service::ToolService> service) {
  return std::make_shared<ToolHandler>(std::move(service));
}

}  // namespace lorvane::handler
