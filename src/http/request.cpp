/*
 * Turns a raw method, target, header list and body into a Request: the constructor strips any
 * scheme and authority, drops a fragment, splits path from query, percent-decodes the path and
 * parses the query pairs. HeaderFields packs names and values into one string indexed by offsets
 * and finds fields by a case-insensitive scan. Multipart parses the body lazily on first call, and
 * scoped values live in a map keyed by name.
 */
#include "http/request.hpp"

#include <boost/url/pct_string_view.hpp>
#include <limits>

#include "http/multipart.hpp"
#include "utils/strings.hpp"

namespace lorvane::http {
namespace {

// Percent-decodes text; nothing when an escape is malformed.
std::optional<std::string> Decode(std::string_view text, bool plus_is_space) {
  // Most paths and query values hold nothing to decode.
  if (text.find_first_of(plus_is_space ? "%+" : "%") == std::string_view::npos) return std::string(text);
  // make_pct_string_view rejects a '%' not followed by two hex digits, giving nullopt; with
  // space_as_plus set, decoding also turns '+' into a space, as form encoding needs.
  auto checked = boost::urls::make_pct_string_view(text);
  if (!checked) return std::nullopt;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = plus_is_space;
  return checked->decode(opts);
}

// An absolute-form target ("http://host/path?q") carries its path after the
// authority; routing only cares about that part.
std::string_view StripSchemeAndAuthority(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && EqualsNoCase(target.substr(0, scheme.size()), scheme)) {
      auto rest = target.substr(scheme.size());
      auto slash = rest.find_first_of("/?");
      if (slash == std::string_view::npos) return "/";
      return rest.substr(slash);
    }
  }
  return target;
}

}  // namespace

HeaderFields::HeaderFields(const Values& fields) {
  for (const auto& [name, value] : fields) Add(name, value);
}

void HeaderFields::Reserve(std::size_t fields, std::size_t bytes) {
  fields_.reserve(fields);
  text_.reserve(bytes);
}

void HeaderFields::Add(std::string_view name, std::string_view value) {
  // Name and value are appended back to back with no separator, and each is located by a 32-bit
  // offset and size into text_.
  auto at = static_cast<std::uint32_t>(text_.size());
  text_.append(name);
  text_.append(value);
  fields_.push_back({at, static_cast<std::uint32_t>(name.size()),
                     static_cast<std::uint32_t>(at + name.size()), static_cast<std::uint32_t>(value.size())});
}

std::string_view HeaderFields::Get(std::string_view name) const {
  std::string_view text = text_;
  // Fields are scanned in insertion order, so with repeated names the first added one is returned.
  for (const Field& field : fields_) {
    if (EqualsNoCase(text.substr(field.name_at, field.name_size), name))
      return text.substr(field.value_at, field.value_size);
  }
  return {};
}

Request Request::WithFields(std::string method, std::string_view target, HeaderFields headers,
                            std::string body, std::string remote_addr, unsigned version) {
  // The constructor gets an empty list and the prepared fields are moved in afterwards, so they
  // are not copied field by field.
  Request request(std::move(method), target, Values(), std::move(body), std::move(remote_addr), version);
  request.headers_ = std::move(headers);
  return request;
}

Request::Request(std::string method, std::string_view target, const Values& headers, std::string body,
                 std::string remote_addr, unsigned version)
    : method_(std::move(method)),
      target_(target),
      headers_(headers),
      body_(std::move(body)),
      remote_addr_(std::move(remote_addr)),
      version_(version) {
  auto path_and_query = StripSchemeAndAuthority(target);
  // A fragment never reaches the server in practice; drop one if sent.
  path_and_query = path_and_query.substr(0, path_and_query.find('#'));
  // Example: "/a%20b?x=1#top" gives path "/a b", raw path "/a%20b" and raw query "x=1".
  auto question = path_and_query.find('?');
  std::string_view raw_path = path_and_query.substr(0, question);
  if (question != std::string_view::npos) raw_query_ = std::string(path_and_query.substr(question + 1));
  // A malformed escape leaves the path as sent rather than failing the request.
  auto decoded = Decode(raw_path, false);
  path_ = decoded ? std::move(*decoded) : std::string(raw_path);
  // A target with no path, such as "?x=1", gets "/" both decoded and raw.
  if (path_.empty()) path_.push_back('/');
  raw_path_ = raw_path.empty() ? "/" : std::string(raw_path);
  query_ = ParseQuery(raw_query_);
}

std::string_view Request::Header(std::string_view name) const { return headers_.Get(name); }

std::string Request::ContentType() const {
  std::string_view type = Header("Content-Type");
  // "Text/HTML; charset=utf-8" gives "text/html"; a missing header gives an empty string.
  return ToLowerAscii(Trim(type.substr(0, type.find(';'))));
}

std::string_view Request::Param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    // Names match with exact case and the first match wins.
    if (key == name) return value;
  }
  return {};
}

std::string Request::Query(std::string_view name) const { return QueryOr(name, ""); }

std::string Request::QueryOr(std::string_view name, std::string_view fallback) const {
  for (const auto& [key, value] : query_) {
    if (key == name) return value;
  }
  return std::string(fallback);
}

std::vector<std::string> Request::QueryList(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : query_) {
    if (key == name) values.push_back(value);
  }
  return values;
}

const MultipartForm* Request::Multipart() {
  // The flag is set before parsing so a non-multipart or malformed body is never parsed again; the
  // body is cleared only on success, so a malformed one stays readable.
  if (!multipart_parsed_) {
    multipart_parsed_ = true;
    if (auto boundary = MultipartBoundary(Header("Content-Type"))) {
      multipart_ = ParseMultipart(body_, *boundary);
      if (multipart_) body_ = {};
    }
  }
  return multipart_ ? &*multipart_ : nullptr;
}

void Request::Set(std::string key, ScopedValue value) {
  scoped_.insert_or_assign(std::move(key), std::move(value));
}

const ScopedValue* Request::Get(std::string_view key) const {
  auto it = scoped_.find(key);
  return it == scoped_.end() ? nullptr : &it->second;
}

std::int64_t Request::UserID() const {
  const ScopedValue* value = Get("userID");
  if (value == nullptr) return 0;
  // A "userID" stored as text rather than an integer also yields 0.
  const auto* id = std::get_if<std::int64_t>(value);
  return id ? *id : 0;
}

std::string_view Request::GetText(std::string_view key) const {
  const ScopedValue* value = Get(key);
  if (value == nullptr) return {};
  const auto* text = std::get_if<std::string>(value);
  return text ? std::string_view(*text) : std::string_view();
}

Values ParseQuery(std::string_view query) {
  Values values;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Example: "a=1&&b&c=%zz" yields ("a","1") and ("b",""): the empty pair is skipped and "c" is
    // dropped for its malformed escape.
    if (pair.empty()) continue;
    auto equals = pair.find('=');
    auto name = Decode(pair.substr(0, equals), true);
    auto value =
        Decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
    if (!name || !value) continue;
    values.emplace_back(std::move(*name), std::move(*value));
  }
  return values;
}

}  // namespace lorvane::http
