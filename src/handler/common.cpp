#include "handler/common.hpp"

#include "http/binding.hpp"
#include "model/comment.hpp"
#include "response/response.hpp"

namespace lorvane::handler {

void Answer(http::Response& res, Result<boost::json::object> result) {
  if (!result) return Fail(res, result.error());
  response::Success(res, boost::json::value(std::move(*result)));
}

std::optional<std::string> CommentText(http::Request& req) {
  auto body = http::Bind<model::CommentRequest>(req);
  if (!body) return std::nullopt;
  return std::move(body->Content);
}

std::string FormField(http::Request& req, std::string_view name) {
  auto pick = [&](const http::Values& values) -> std::string {
    for (const auto& [key, value] : values) {
      if (key == name) return value;
    }
    return "";
  };
  auto type = req.ContentType();
  if (type == "multipart/form-data") {
    const auto* form = req.Multipart();
    return form ? pick(form->fields) : "";
  }
  if (type == "application/x-www-form-urlencoded") return pick(http::ParseQuery(req.Body()));
  return "";
}

}  // namespace lorvane::handler
