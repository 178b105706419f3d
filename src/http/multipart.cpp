#include "http/multipart.hpp"

#include <boost/url/pct_string_view.hpp>
#include <map>

#include "utils/strings.hpp"

namespace lorvane::http {
namespace {

// A header value's type and its parameters ("form-data; name=\"a\"",
// "multipart/form-data; boundary=x"). Parameter names are lower-cased;
// values may be tokens or quoted strings with backslash escapes.
struct MediaValue {
  std::string type;
  std::map<std::string, std::string> params;
};

std::optional<MediaValue> ParseMediaValue(std::string_view text) {
  MediaValue media;
  auto semicolon = text.find(';');
  media.type = ToLowerAscii(Trim(text.substr(0, semicolon)));
  if (media.type.empty()) return std::nullopt;
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  while (true) {
    rest = Trim(rest);
    if (rest.empty()) break;
    if (rest.front() == ';') {
      rest.remove_prefix(1);
      continue;
    }
    auto equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string name = ToLowerAscii(Trim(rest.substr(0, equals)));
    if (name.empty()) return std::nullopt;
    rest = Trim(rest.substr(equals + 1));
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      bool closed = false;
      for (; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\\' && i + 1 < rest.size()) {
          value += rest[++i];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value += c;
        }
      }
      if (!closed) return std::nullopt;
      rest.remove_prefix(i + 1);
    } else {
      auto end = rest.find(';');
      value = std::string(Trim(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    media.params.insert_or_assign(std::move(name), std::move(value));
  }
  return media;
}

// RFC 2231 extended value (filename*=utf-8''na%C3%AFve.png): browsers send
// it for names outside ASCII.
std::optional<std::string> DecodeExtendedValue(std::string_view value) {
  auto first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto checked = boost::urls::make_pct_string_view(value.substr(second + 1));
  if (!checked) return std::nullopt;
  return checked->decode();
}

std::string DispositionParam(const MediaValue& disposition, const std::string& name) {
  if (auto it = disposition.params.find(name + "*"); it != disposition.params.end()) {
    if (auto decoded = DecodeExtendedValue(it->second)) return *decoded;
  }
  auto it = disposition.params.find(name);
  return it == disposition.params.end() ? std::string() : it->second;
}

// Directory parts of a client's file name are never used.
std::string BaseName(std::string_view filename) {
  while (filename.size() > 1 && filename.back() == '/') filename.remove_suffix(1);
  auto slash = filename.rfind('/');
  if (slash != std::string_view::npos && filename.size() > 1) filename.remove_prefix(slash + 1);
  return std::string(filename);
}

struct Delimiter {
  std::size_t content_end;  // where the part before it ends (its line break excluded)
  std::size_t next;         // first byte after the delimiter line
  bool last;                // the closing "--boundary--"
};

// Finds the next delimiter line at or after from: "--boundary" at from itself
// or right after a line break, followed by "--" or by optional blanks and a
// line break. Line breaks may be CRLF or a bare LF.
std::optional<Delimiter> NextDelimiter(std::string_view body, std::size_t from,
                                       std::string_view dash_boundary) {
  for (std::size_t i = body.find(dash_boundary, from); i != std::string_view::npos;
       i = body.find(dash_boundary, i + 1)) {
    if (i != from && body[i - 1] != '\n') continue;
    std::size_t content_end = i;
    if (i != from) {
      content_end = i - 1;
      if (content_end > from && body[content_end - 1] == '\r') --content_end;
    }
    std::size_t after = i + dash_boundary.size();
    if (body.substr(after, 2) == "--") return Delimiter{content_end, body.size(), true};
    while (after < body.size() && (body[after] == ' ' || body[after] == '\t')) ++after;
    if (body.substr(after, 2) == "\r\n") return Delimiter{content_end, after + 2, false};
    if (body.substr(after, 1) == "\n") return Delimiter{content_end, after + 1, false};
  }
  return std::nullopt;
}

struct PartHeaders {
  std::string disposition;
  std::string content_type;
};

// Reads header lines up to the blank line; pos moves past it.
std::optional<PartHeaders> ReadPartHeaders(std::string_view body, std::size_t& pos) {
  PartHeaders headers;
  while (true) {
    auto newline = body.find('\n', pos);
    if (newline == std::string_view::npos) return std::nullopt;
    std::string_view line = body.substr(pos, newline - pos);
    pos = newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return headers;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = ToLowerAscii(Trim(line.substr(0, colon)));
    std::string_view value = Trim(line.substr(colon + 1));
    if (name == "content-disposition") headers.disposition = std::string(value);
    if (name == "content-type") headers.content_type = std::string(value);
  }
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
  auto media = ParseMediaValue(content_type);
  if (!media || media->type.rfind("multipart/", 0) != 0) return std::nullopt;
  auto it = media->params.find("boundary");
  // RFC 2046 allows 1 to 70 characters.
  if (it == media->params.end() || it->second.empty() || it->second.size() > 70) return std::nullopt;
  return it->second;
}

std::optional<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string dash_boundary = "--" + std::string(boundary);
  MultipartForm form;
  // Anything before the first delimiter is preamble.
  auto delimiter = NextDelimiter(body, 0, dash_boundary);
  while (delimiter && !delimiter->last) {
    std::size_t pos = delimiter->next;
    auto headers = ReadPartHeaders(body, pos);
    if (!headers) return std::nullopt;
    delimiter = NextDelimiter(body, pos, dash_boundary);
    if (!delimiter) return std::nullopt;
    std::string_view content = body.substr(pos, delimiter->content_end - pos);

    auto disposition = ParseMediaValue(headers->disposition);
    if (!disposition) continue;  // a part without a usable disposition is not a form value
    std::string name = DispositionParam(*disposition, "name");
    if (name.empty()) continue;
    std::string filename = DispositionParam(*disposition, "filename");
    if (filename.empty()) {
      form.fields.emplace_back(std::move(name), std::string(content));
    } else {
      form.files.push_back(FormFile{std::move(name), BaseName(filename), std::move(headers->content_type),
                                    std::string(content)});
    }
  }
  // No closing delimiter means the body was cut short.
  if (!delimiter) return std::nullopt;
  return form;
}

}  // namespace lorvane::http
