#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lorvane::handler {

// The API's own description (docs/openapi.json, compiled into the server) and
// the interactive reference page over it, whose script and style come from
// the swagger-ui-dist folder that scripts/install-deps.sh fills.
class DocsHandler final {
 public:
  explicit DocsHandler(std::string uiDir) : uiDir_(std::move(uiDir)) {}
  // GET /openapi.json
  void Document(http::Request& req, http::Response& res) const;
  // GET /docs: the page, or 503 when the folder is not installed.
  void Page(http::Request& req, http::Response& res) const;
  // GET /docs/:file: one of the page's files from the folder.
  void Asset(http::Request& req, http::Response& res) const;

 private:
  std::string uiDir_;
};

// The document as compiled in (generated from docs/openapi.json at build
// time, so the server reads no file for it).
std::string_view OpenAPIDocument();

std::shared_ptr<DocsHandler> NewDocsHandler(std::string uiDir);

}  // namespace lorvane::handler
