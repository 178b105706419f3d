/*
 * Implements Response's header helpers and its two ways of answering, and closes a BodyFile's
 * descriptor when the last holder releases it.
 */
#include "http/response.hpp"

#include <unistd.h>

#include <algorithm>

#include "utils/strings.hpp"

namespace lorvane::http {

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::close(fd_);
}
void Response::SetHeader(std::string_view name, std::string value) {
  auto same = [&](const auto& header) { return EqualsNoCase(header.first, name); };
  // The first field of that name, in any case, keeps its position and takes the new value.
  auto it = std::find_if(headers.begin(), headers.end(), same);
  if (it == headers.end()) {
    headers.emplace_back(std::string(name), std::move(value));
    return;
  }
  it->second = std::move(value);
  // Drop any later duplicates so that one value remains.
  headers.erase(std::remove_if(std::next(it), headers.end(), same), headers.end());
}

std::string_view Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  // An absent field reads as an empty view, the same as one set to empty.
  return {};
}

void Response::Send(unsigned new_status, std::string_view content_type, std::string new_body) {
  status = new_status;
  if (!content_type.empty()) SetHeader("Content-Type", std::string(content_type));
  body = std::move(new_body);
  file.reset();
  written = true;
}

void Response::SendFile(unsigned new_status, std::string_view content_type,
                        std::shared_ptr<const BodyFile> new_file) {
  // Send runs first, with its file.reset, and only then is the new file attached.
  Send(new_status, content_type, {});
  file = std::move(new_file);
}

}  // namespace lorvane::http
