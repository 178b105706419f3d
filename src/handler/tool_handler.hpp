/*
 * Declares the tool routes' handler, which holds only a shared tool service and forwards each
 * request to it; NewToolHandler builds a shared instance.
 */
#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "service/tool_service.hpp"

namespace lorvane::handler {

class ToolHandler final {
 public:
  explicit ToolHandler(std::shared_ptr<service::ToolService> service) : toolService_(std::move(service)) {}

  void GetTools(http::Request& req, http::Response& res) const;
  void SearchTools(http::Request& req, http::Response& res) const;
  void GetTool(http::Request& req, http::Response& res) const;
  void SubmitTool(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<service::ToolService> toolService_;
};

std::shared_ptr<ToolHandler> NewToolHandler(std::shared_ptr<service::ToolService> service);

}  // namespace lorvane::handler
