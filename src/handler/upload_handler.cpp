#include "handler/upload_handler.hpp"

#include <boost/json/object.hpp>
#include <string>

#include "http/binding.hpp"
#include "response/response.hpp"
#include "utils/image.hpp"

namespace lorvane::handler {

using response::Error;
using response::Success;

namespace {

// The body of the normaliser: {"url": reference}.
struct ImageReference {
  std::string URL;
  template <class B>
  void Bind(B& b) {
    b.Text("url", URL, "required");
  }
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void UploadHandler::UploadImage(http::Request& req, http::Response& res) const {
  const http::FormFile* file = nullptr;
  if (const auto* form = req.Multipart()) {
    for (const auto& f : form->files) {
      if (f.field == "image") {
        file = &f;
        break;
      }
    }
  }
  if (file == nullptr) return Error(res, 400, "请选择图片文件");
  if (file->data.size() > image::MaxImageSize) return Error(res, 400, "图片大小不能超过5MB");
  if (!image::IsAcceptedExtension(Lower(image::ExtensionOf(file->filename))))
    return Error(res, 400, "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP");
  if (!image::EnsureUploadDir()) return Error(res, 500, "创建上传目录失败");

  // The stored name keeps the client's extension as typed (.JPG stays .JPG).
  std::string directory = image::GetUploadPath();
  std::string name = image::GenerateFileName(file->filename);
  if (!image::WriteFile(directory, name, file->data, 0666)) return Error(res, 500, "保存文件失败");
  Success(res, boost::json::object{{"url", image::LocalURL(directory, name)}});
}

void UploadHandler::ProcessImageURL(http::Request& req, http::Response& res) const {
  // JSON whatever the content type says.
  ImageReference body;
  auto binder = http::Binder::FromJSON(req.Body());
  body.Bind(binder);
  if (!binder.ok()) return Error(res, 400, "请提供图片URL");

  // The caller's account counts against the per-account bound of downloads.
  image::RequestDownloads downloads(*downloads_, req.Ctx(), req.UserID());
  auto result = image::ProcessImageURL(body.URL, downloads.AsDownloader());
  if (!result) return Error(res, 500, "处理图片失败: " + result.error().message);
  Success(res, boost::json::object{{"url", *result}});
}

std::shared_ptr<UploadHandler> NewUploadHandler(std::shared_ptr<image::DownloadGate> downloads) {
  return std::make_shared<UploadHandler>(std::move(downloads));
}

}  // namespace lorvane::handler
