#include "handler/docs_handler.hpp"

#include <sys/stat.h>

#include <array>

#include "http/static_files.hpp"
#include "response/response.hpp"

namespace lorvane::handler {

namespace {

// Everything loads from this server: the script and style from /docs, the
// description from /openapi.json. validatorUrl null keeps the page from
// asking an outside validator for a badge.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Lorvane API reference</title>
<link rel="stylesheet" href="/docs/swagger-ui.css">
</head>
<body>
<div id="swagger-ui"></div>
<script src="/docs/swagger-ui-bundle.js" charset="utf-8"></script>
<script>
window.ui = SwaggerUIBundle({url: "/openapi.json", dom_id: "#swagger-ui", validatorUrl: null,
                             deepLinking: true});
</script>
</body>
</html>
)";

// The files the page loads, and the types they go out with. Without a
// charset Chromium reads the bundle as Latin-1 and stops with a syntax error.
struct Asset {
  std::string_view name;
  std::string_view type;
};
constexpr std::array<Asset, 3> kAssets = {{
    {"swagger-ui-bundle.js", "application/javascript; charset=utf-8"},
    {"swagger-ui.css", "text/css; charset=utf-8"},
    {"favicon-32x32.png", "image/png"},
}};

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void NotInstalled(http::Response& res) {
  response::Error(res, 503, "reference page not installed (run scripts/install-deps.sh)");
}

}  // namespace

void DocsHandler::Document(http::Request&, http::Response& res) const {
  response::SendJSON(res, std::string(OpenAPIDocument()));
}

void DocsHandler::Page(http::Request&, http::Response& res) const {
  if (!IsDirectory(uiDir_)) return NotInstalled(res);
  res.Send(200, "text/html; charset=utf-8", std::string(kPage));
}

void DocsHandler::Asset(http::Request& req, http::Response& res) const {
  std::string_view name = req.Param("file");
  for (const auto& asset : kAssets) {
    if (asset.name != name) continue;
    if (!IsDirectory(uiDir_)) return NotInstalled(res);
    http::ServeFile(uiDir_, name, false, req.MustNotBlock(), res);
    if (res.status == 200) res.SetHeader("Content-Type", std::string(asset.type));
    return;
  }
  res.Send(404, "text/plain", "404 page not found");
}

std::shared_ptr<DocsHandler> NewDocsHandler(std::string uiDir) {
  return std::make_shared<DocsHandler>(std::move(uiDir));
}

}  // namespace lorvane::handler
