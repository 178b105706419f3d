// Reading request values: the number rule, query strings and URL-encoded
// bodies, multipart bodies, and binding a record from any of them. Binding
// gives a record or an error, and never a record that breaks its rules.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "http/binding.hpp"
#include "http/multipart.hpp"
#include "http/request.hpp"
#include "utils/numbers.hpp"

namespace {

using lorvane::http::Values;

// The record CheckBinding binds. Its Bind names each field's key or keys, target and rule text,
// and CheckBinding then checks that the "required,min=2" and "email" rules hold on every record
// that binds.
struct Record {
  std::string Name, Email;
  std::int64_t ID = 0;
  std::vector<std::string> Tags;
  template <class B>
  void Bind(B& b) {
    b.Text("name", Name, "required,min=2");
    b.Text({"email", "mail"}, Email, "email");
    b.Int("id", ID);
    b.List("tags", Tags);
  }
};

// The number rule by wide arithmetic: sign and digits, clamped; else 0.
std::int64_t ExpectedNumber(std::string_view text) {
  // The sign is read before it is stripped, so "-" and "+" alone fall to the empty check and give
  // 0.
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Growth stops once value reaches 2^64, so a long run of digits cannot overflow __int128. Such
    // a value is still past every int64 and clamps below. For example, "99999999999999999999"
    // gives the int64 maximum.
    if (value < (__int128{1} << 64)) value = value * 10 + (c - '0');
  }
  // Negating before clamping lets "-9223372036854775808" land exactly on the minimum, while
  // "-9223372036854775809" clamps to it.
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Only letters, digits, '-' and '_' stay raw, so '&', '=', '%', '+', spaces and non-ASCII bytes in
// a parsed name or value cannot change how it parses again. For example, "a b" becomes "a%20b".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void CheckQuery(std::string_view input) {
  Values values = lorvane::http::ParseQuery(input);
  std::string query;
  for (const auto& [name, value] : values) {
    if (!query.empty()) query += '&';
    query += PercentEncode(name) + "=" + PercentEncode(value);
  }
  // Values are compared as a whole, so order and repeated names must survive the round trip.
  FUZZ_CHECK(lorvane::http::ParseQuery(query) == values);
}

// A parsed form, written again under a boundary none of its parts holds,
// parses to the same form.
void CheckMultipart(std::string_view body, std::string_view boundary) {
  auto form = lorvane::http::ParseMultipart(body, boundary);
  // Bodies the parser rejects hold no form to rewrite.
  if (!form) return;
  std::string fresh = "x";
  auto used = [&](const std::string& b) {
    for (const auto& [name, value] : form->fields)
      if (value.find(b) != std::string::npos) return true;
    for (const auto& file : form->files)
      if (file.data.find(b) != std::string::npos) return true;
    return false;
  };
  while (used(fresh)) fresh += 'x';
  std::string text;
  for (const auto& [name, value] : form->fields) {
    FUZZ_CHECK(!name.empty());
    // Names go in the percent-encoded extended form, so quotes, semicolons or line breaks in a
    // name need no other escaping.
    text += "--" + fresh + "\r\nContent-Disposition: form-data; name*=utf-8''" + PercentEncode(name) +
            "\r\n\r\n" + value + "\r\n";
  }
  for (const auto& file : form->files) {
    FUZZ_CHECK(!file.field.empty() && !file.filename.empty());
    text += "--" + fresh + "\r\nContent-Disposition: form-data; name*=utf-8''" + PercentEncode(file.field) +
            "; filename*=utf-8''" + PercentEncode(file.filename) + "\r\n";
    // The header is written only when a type was parsed, so an empty type must also parse back
    // empty.
    if (!file.content_type.empty()) text += "Content-Type: " + file.content_type + "\r\n";
    text += "\r\n" + file.data + "\r\n";
  }
  text += "--" + fresh + "--\r\n";
  auto again = lorvane::http::ParseMultipart(text, fresh);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->fields == form->fields);
  FUZZ_CHECK(again->files.size() == form->files.size());
  // Files are compared pairwise in order, not as a set.
  for (std::size_t i = 0; i < form->files.size(); ++i) {
    const auto& a = form->files[i];
    const auto& b = again->files[i];
    FUZZ_CHECK(a.field == b.field && a.filename == b.filename && a.content_type == b.content_type &&
               a.data == b.data);
  }
}

void CheckBinding(std::string method, std::string_view target, std::string_view content_type,
                  std::string_view body) {
  Values headers;
  if (!content_type.empty()) headers.emplace_back("Content-Type", std::string(content_type));
  lorvane::http::Request req(std::move(method), target, std::move(headers), std::string(body));
  auto record = lorvane::http::Bind<Record>(req);
  if (!record) {
    // A failed bind must still explain itself.
    FUZZ_CHECK(!record.error().message.empty());
    return;
  }
  // min=2 counts characters with CountCharacters, not bytes.
  FUZZ_CHECK(lorvane::http::CountCharacters(record->Name) >= 2);
  FUZZ_CHECK(record->Email.empty() || lorvane::http::IsEmail(record->Email));
  // From a form, the number is the number rule's whenever that is in range.
  if (req.Method() == "GET") {
    std::string id = req.Query("id");
    std::int64_t expected = ExpectedNumber(id);
    // The bounds are skipped because ExpectedNumber gives the same bound for the exact extreme and
    // for any overflow.
    if (expected != std::numeric_limits<std::int64_t>::max() &&
        expected != std::numeric_limits<std::int64_t>::min())
      FUZZ_CHECK(record->ID == expected);
    // Tags must match every "tags" value of the query, in order.
    FUZZ_CHECK(record->Tags == req.QueryList("tags"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The raw input is checked against the wide-arithmetic model of the number rule.
  FUZZ_CHECK(lorvane::ParseNumber(input) == ExpectedNumber(input));
  CheckQuery(input);

  // Method, target, content type and body, separated by NUL bytes.
  lorvane::fuzz::Fields<4> f(input, '\0');
  if (auto boundary = lorvane::http::MultipartBoundary(f.at[2])) {
    // A boundary taken from the content type must be 1 to 70 characters long.
    FUZZ_CHECK(!boundary->empty() && boundary->size() <= 70);
    CheckMultipart(f.at[3], *boundary);
  }
  // The fixed boundary "B" lets bodies be tried even when the content type names none.
  CheckMultipart(f.at[3], "B");
  // An empty target becomes "/".
  CheckBinding(std::string(f.at[0]), f.at[1].empty() ? "/" : f.at[1], f.at[2], f.at[3]);
  return 0;
}
