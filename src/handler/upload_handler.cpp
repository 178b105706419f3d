/*
 * Answers the two image routes with {"url": ...}: UploadImage stores the multipart "image" file
 * through the upload service, and ProcessImageURL binds a JSON body and passes its url to the
 * service set up for the calling user.
 */
#include "handler/upload_handler.hpp"

#include <string>

#include "http/binding.hpp"
#include "response/response.hpp"

namespace lorvane::handler {

using response::Fail;

namespace {

// The body of the normaliser: {"url": reference}.
struct ImageReference {
  std::string URL;
  template <class B>
  void Bind(B& b) {
    b.Text("url", URL, "required");
  }
};

// Both routes answer {"url": the stored or kept reference}.
void RenderURL(http::Response& res, std::string_view url) {
  response::Render(res, [&](json::Out& out) { out.BeginMap().Field("url", url).End(); });
}

}  // namespace

void UploadHandler::UploadImage(http::Request& req, http::Response& res) const {
  const http::FormFile* file = nullptr;
  if (const auto* form = req.Multipart()) {
    // Only the first file sent under the field "image" is used; a request without multipart data
    // gets the same error as one lacking that field.
    for (const auto& f : form->files) {
      if (f.field == "image") {
        file = &f;
        break;
      }
    }
  }
  if (file == nullptr) return Fail(res, InvalidInput("请选择图片文件"));
  auto url = uploads_->SaveUpload(file->filename, file->data);
  if (!url) return Fail(res, url.error());
  RenderURL(res, *url);
}

void UploadHandler::ProcessImageURL(http::Request& req, http::Response& res) const {
  // JSON whatever the content type says.
  ImageReference body;
  // FromJSON is used directly, so a form-encoded body fails binding here; the "required" rule
  // refuses a missing or empty url.
  auto binder = http::Binder::FromJSON(req.Body());
  body.Bind(binder);
  if (!binder.ok()) return Fail(res, InvalidInput("请提供图片URL"));

  auto result = uploads_->ForRequest(req.Ctx(), req.UserID()).ProcessImageURL(body.URL);
  // Service errors are wrapped with this route's own message, whereas UploadImage passes its error
  // through unchanged.
  if (!result) return Fail(res, wrap("处理图片失败", result.error()));
  RenderURL(res, *result);
}

std::shared_ptr<UploadHandler> NewUploadHandler(std::shared_ptr<const media::UploadService> uploads) {
  return std::make_shared<UploadHandler>(std::move(uploads));
}

}  // namespace lorvane::handler
