#pragma once
// Binds a request into a request record. A GET reads its query string; other
// methods read the body by content type: JSON, multipart form, or URL-encoded
// form (also when no type is given; query values follow the body's). JSON keys
// match field names without regard to case; wrong JSON types fail. After
// reading, the field rules ("required", "email", "min=N") are applied.
//
// A record lists its fields in a member template, so the model layer needs no
// HTTP header:
//
//   struct LoginRequest {
//     std::string UsernameOrEmail, Password;
//     template <class B> void Bind(B& b) {
//       b.Text("username_or_email", UsernameOrEmail, "required");
//       b.Text("password", Password, "required");
//     }
//   };

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "utils/result.hpp"

namespace lorvane::http {

// A field's JSON name, and its form name where that differs.
struct FieldName {
  FieldName(const char* both) : json(both), form(both) {}
  FieldName(std::string_view both) : json(both), form(both) {}
  FieldName(std::string_view json_name, std::string_view form_name) : json(json_name), form(form_name) {}
  std::string_view json;
  std::string_view form;
};

class Binder {
 public:
  // Reads from a JSON body.
  static Binder FromJSON(std::string_view body);
  // Reads from form values (URL-encoded body, multipart fields, query).
  static Binder FromForm(Values values);
  // Chooses the source from the request's method and content type.
  static Binder ForRequest(Request& req);

  Binder(Binder&&) noexcept;
  Binder& operator=(Binder&&) noexcept;
  ~Binder();

  void Text(FieldName name, std::string& field, std::string_view rules = {});
  void Int(FieldName name, std::int64_t& field, std::string_view rules = {});
  void List(FieldName name, std::vector<std::string>& field, std::string_view rules = {});

  bool ok() const { return error_.empty(); }
  // Why binding failed; internal only, never shown to clients.
  const std::string& error() const { return error_; }

 private:
  struct Source;
  explicit Binder(std::unique_ptr<Source> source);
  void Fail(std::string why);
  std::unique_ptr<Source> source_;
  std::string error_;
};

// Binds a fresh record of type T from the request.
template <class T>
Result<T> Bind(Request& req) {
  T record{};
  Binder binder = Binder::ForRequest(req);
  record.Bind(binder);
  if (!binder.ok()) return Error{binder.error()};
  return record;
}

// The rule checks, also used on their own.
bool IsEmail(std::string_view text);
std::size_t CountCharacters(std::string_view utf8);

}  // namespace lorvane::http
