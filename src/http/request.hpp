#pragma once
// One request as handlers and middleware see it: plain data filled by the
// server, so that nothing above the HTTP layer includes the HTTP library.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/request_id.hpp"
#include "utils/context.hpp"

namespace lorvane::http {

using Values = std::vector<std::pair<std::string, std::string>>;

// A file part of a multipart form.
struct FormFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct MultipartForm {
  Values fields;
  std::vector<FormFile> files;
};

// A request's header fields: names and values in one buffer, so that a
// request with many fields costs two allocations, not two per field.
class HeaderFields {
 public:
  HeaderFields() = default;
  explicit HeaderFields(const Values& fields);
  void Reserve(std::size_t fields, std::size_t bytes);
  void Add(std::string_view name, std::string_view value);
  // First value of a field (name compared without case), or "".
  std::string_view Get(std::string_view name) const;

 private:
  struct Field {
    std::uint32_t name_at, name_size, value_at, value_size;
  };
  std::string text_;
  std::vector<Field> fields_;
};

// Request-scoped values ("userID", "username", "role").
using ScopedValue = std::variant<std::int64_t, std::string>;

class Request {
 public:
  Request() = default;
  // Splits the target into its decoded path and its query values.
  Request(std::string method, std::string_view target, const Values& headers, std::string body,
          std::string remote_addr = {}, unsigned version = 11);
  // The same with the header fields already gathered (the server's road).
  static Request WithFields(std::string method, std::string_view target, HeaderFields headers,
                            std::string body, std::string remote_addr, unsigned version);

  const std::string& Method() const { return method_; }
  // The raw request target, as sent.
  const std::string& Target() const { return target_; }
  // The percent-decoded path, which routing matches.
  const std::string& Path() const { return path_; }
  // The path as sent, still percent-encoded: no scheme, authority, query or
  // fragment. Redirects build their Location from it.
  const std::string& RawPath() const { return raw_path_; }
  const std::string& RawQuery() const { return raw_query_; }
  // The body as received. Binding and Multipart() take it out (a request body
  // is parsed once), after which it is empty.
  const std::string& Body() const { return body_; }
  std::string TakeBody() { return std::exchange(body_, {}); }
  const std::string& RemoteAddr() const { return remote_addr_; }
  unsigned Version() const { return version_; }

  // First value of a header (name compared without case), or "".
  std::string_view Header(std::string_view name) const;
  // The content type without its parameters, in lower case.
  std::string ContentType() const;

  // A path parameter, or "" when the route has none of that name.
  std::string_view Param(std::string_view name) const;
  const Values& Params() const { return params_; }
  void SetParams(Values params) { params_ = std::move(params); }

  // Query values: plain reads give "" when absent; QueryOr gives the default
  // only when the name is absent; QueryList gives every value in order.
  std::string Query(std::string_view name) const;
  std::string QueryOr(std::string_view name, std::string_view fallback) const;
  std::vector<std::string> QueryList(std::string_view name) const;
  const Values& QueryValues() const { return query_; }

  // The body parsed as a multipart form (parsed once, on first use; the
  // body text is given up then).
  const MultipartForm* Multipart();

  void Set(std::string key, ScopedValue value);
  const ScopedValue* Get(std::string_view key) const;
  // "userID" when it is set and an integer, otherwise 0.
  std::int64_t UserID() const;
  // A scoped text value, or "" when absent or not text.
  std::string_view GetText(std::string_view key) const;

  const Context& Ctx() const { return ctx_; }

  // Set while the request runs on an I/O thread: a handler that would have to
  // wait (for the disk) answers Response::deferred instead.
  bool MustNotBlock() const { return must_not_block_; }
  void SetMustNotBlock(bool value) { must_not_block_ = value; }

  // The id of this request (X-Request-Id), set by the server before the
  // router runs; "" for a request that did not come through a server.
  std::string_view RequestId() const { return request_id_.View(); }
  void SetRequestId(std::string_view id) { request_id_.Assign(id); }

 private:
  std::string method_;
  std::string target_;
  std::string path_;
  std::string raw_path_;
  std::string raw_query_;
  HeaderFields headers_;
  std::string body_;
  std::string remote_addr_;
  unsigned version_ = 11;
  Values query_;
  Values params_;
  std::map<std::string, ScopedValue, std::less<>> scoped_;
  std::optional<MultipartForm> multipart_;
  bool multipart_parsed_ = false;
  bool must_not_block_ = false;
  Context ctx_;
  RequestIdText request_id_;
};

// Decodes a query string or URL-encoded body ("+" is a space); pairs with a
// malformed escape are dropped.
Values ParseQuery(std::string_view query);

}  // namespace lorvane::http
