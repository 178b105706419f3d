/*
 * Binds request values into record fields by rule. A Binder owns one Source, which is a parsed
 * JSON object, its own form values, or a pointer to the request's multipart fields; each Text, Int
 * or List call reads one field from it, checks the field's rules and records the first failure.
 * ForRequest picks the source from the method and content type. A malformed rule string throws
 * logic_error, while bad input only sets the error that ok() reports. IsEmail and CountCharacters
 * back the "email" and "min" rules.
 */
#include "http/binding.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <limits>
#include <optional>
#include <stdexcept>
#include <variant>

#include "utils/strings.hpp"

namespace lorvane::http {

// The values a record is read from: a JSON object, or form values of its own
// or (multipart fields) held by the request, which outlives the binding.
struct Binder::Source {
  // Callers read the JSON alternative directly; Form() may be called only when the variant holds
  // one of the two form alternatives, or std::get throws.
  std::variant<boost::json::object, Values, const Values*> values;

  const Values& Form() const {
    if (const auto* held = std::get_if<const Values*>(&values)) return **held;
    return std::get<Values>(values);
  }
};

namespace {

// The parsed form of a rule list such as "required,min=6".
struct Rules {
  bool required = false;
  bool email = false;
  std::optional<std::size_t> min;  // characters, on text only
};

// Accepts only plain decimal digits; e.g. "min=6" gives 6, while "min=" or "min=6x" throw.
std::size_t ParseRuleNumber(std::string_view rule, std::string_view digits) {
  std::size_t n = 0;
  if (digits.empty()) throw std::logic_error(fmt::format("binding rule \"{}\" needs a number", rule));
  for (char c : digits) {
    if (c < '0' || c > '9') throw std::logic_error(fmt::format("binding rule \"{}\" needs a number", rule));
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// Rules are written by developers, so an unknown one is a bug, not bad input.
Rules ParseRules(std::string_view text) {
  // Rules are comma separated and may repeat; e.g. "required,min=6" sets required and a minimum of
  // 6, an empty text gives no rules, and a later min= replaces an earlier one.
  Rules rules;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view rule = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (rule == "required") {
      rules.required = true;
    } else if (rule == "email") {
      rules.email = true;
    } else if (rule.substr(0, 4) == "min=") {
      rules.min = ParseRuleNumber(rule, rule.substr(4));
    } else {
      throw std::logic_error(fmt::format("unknown binding rule \"{}\"", rule));
    }
  }
  return rules;
}

// Strict decimal for form integers: optional sign and digits, in range.
std::optional<std::int64_t> ParseFormInt(std::string_view text) {
  // An empty value reads as 0, like an absent one, while a lone sign is refused.
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;  // accumulated negatively so that the minimum fits
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // The bound keeps value*10 - digit from going below the int64 minimum; e.g.
    // "9223372036854775808" accumulates exactly to the minimum, which is returned for a leading
    // "-" and refused below otherwise.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

bool IsAtext(unsigned char c) {
  // Bytes from 0x80 up pass as they are, so UTF-8 local parts are accepted without decoding.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDotAtom(std::string_view text) {
  // Because the text cannot end with a dot, text[i + 1] is always in range when text[i] is a dot,
  // and two dots in a row fail.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i + 1] == '.') return false;
    } else if (!IsAtext(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

// "..." with printable ASCII inside; a backslash quotes the next character.
bool IsQuotedLocalPart(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // A backslash directly before the closing quote fails, since the only character left for it
      // to quote is the terminator.
      if (++i + 1 >= text.size()) return false;
      c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == 0x7f) return false;
    } else if (c == '"' || c <= 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

bool IsLabel(std::string_view label) {
  // Labels are 1 to 63 bytes of letters, digits, hyphens or bytes from 0x80 up, with no hyphen at
  // either end.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (unsigned char c : label) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

bool IsDomain(std::string_view domain) {
  if (domain.size() > 255) return false;
  // A bracketed domain is an address literal: a leading "IPv6:" sends the rest to inet_pton as
  // IPv6, anything else must parse as IPv4.
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    // Copied because inet_pton needs a NUL-terminated string, which a slice of a string_view does
    // not give.
    std::string literal(domain.substr(1, domain.size() - 2));
    unsigned char address[16];
    if (literal.rfind("IPv6:", 0) == 0) return inet_pton(AF_INET6, literal.c_str() + 5, address) == 1;
    return inet_pton(AF_INET, literal.c_str(), address) == 1;
  }
  // At least two labels: a bare host name is not an address we can mail.
  std::size_t labels = 0;
  // Each piece between dots must be a label, so a leading, trailing or doubled dot yields an empty
  // piece and fails; e.g. "mail.example" has two labels and passes, "localhost" has one and fails.
  while (true) {
    auto dot = domain.find('.');
    if (!IsLabel(domain.substr(0, dot))) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  return labels >= 2;
}

}  // namespace

bool IsEmail(std::string_view text) {
  for (unsigned char c : text) {
    // Spaces and control bytes are refused anywhere before splitting, including inside a quoted
    // local part.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  // The last "@" splits the text, so a quoted local part may itself contain "@".
  auto at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view local = text.substr(0, at);
  std::string_view domain = text.substr(at + 1);
  // The local part is capped at 64 bytes here; IsDomain caps the domain at 255.
  if (local.size() > 64) return false;
  return (IsDotAtom(local) || IsQuotedLocalPart(local)) && IsDomain(domain);
}

// Code points of UTF-8 text; each byte of a malformed sequence counts as one.
std::size_t CountCharacters(std::string_view utf8) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF keep length 1 and count as one character each.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
    }
    bool valid = i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    }
    // On a bad sequence only the lead byte is skipped, so its continuation bytes are then counted
    // one by one; e.g. C3 A9 counts 1, a lone trailing C3 counts 1, and the overlong E0 80 80
    // counts 3.
    i += valid ? length : 1;
    ++count;
  }
  return count;
}

Binder::Binder(std::unique_ptr<Source> source) : source_(std::move(source)) {}
Binder::Binder(Binder&&) noexcept = default;
Binder& Binder::operator=(Binder&&) noexcept = default;
Binder::~Binder() = default;

void Binder::Fail(std::string why) {
  // Only the first failure is kept, so later fields cannot overwrite the reason given for the
  // first bad one.
  if (error_.empty()) error_ = std::move(why);
}

Binder Binder::FromJSON(std::string_view body) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(body, ec);
  if (ec || !parsed.is_object()) {
    // A failed parse still gets a Source, of empty form values, so the binder stays usable and
    // every later read returns early on !ok().
    Binder binder(std::make_unique<Source>(Source{Values{}}));
    binder.Fail(ec ? "invalid JSON body: " + ec.message() : std::string("JSON body is not an object"));
    return binder;
  }
  // The object is moved out of the parsed value rather than copied.
  return Binder(std::make_unique<Source>(Source{std::move(parsed.as_object())}));
}

Binder Binder::FromForm(Values values) { return Binder(std::make_unique<Source>(Source{std::move(values)})); }

Binder Binder::ForRequest(Request& req) {
  // GET reads only the query; other methods dispatch on the exact content type.
  if (req.Method() == "GET") return FromForm(req.QueryValues());
  std::string type = req.ContentType();
  // The parsed values replace the body text, so that a large body is held
  // at most twice: as text and parsed, then parsed and bound.
  if (type == "application/json") return FromJSON(req.TakeBody());
  if (type == "multipart/form-data") {
    const MultipartForm* form = req.Multipart();
    if (form == nullptr) {
      Binder binder = FromForm({});
      binder.Fail("malformed multipart body");
      return binder;
    }
    // The binder points at the request's multipart fields rather than copying them, so the request
    // must outlive it.
    return Binder(std::make_unique<Source>(Source{&form->fields}));
  }
  // Body values first, so a single-valued field takes the body's value.
  Values values = ParseQuery(req.TakeBody());
  const Values& query = req.QueryValues();
  // Query values follow the body's; e.g. body "a=1" with query "a=2" binds a text field to "1" but
  // a list field to both.
  values.insert(values.end(), query.begin(), query.end());
  return FromForm(std::move(values));
}

namespace {

// Calls read(value) for every JSON key matching name, in document order, so
// the last match wins; nulls are skipped. Returns false when read refuses.
template <class Read>
bool ForEachJSONMatch(const boost::json::object& object, std::string_view name, Read read) {
  for (const auto& entry : object) {
    // JSON keys match the field name without regard to case, while form keys must match exactly.
    if (!EqualsNoCase(entry.key(), name) || entry.value().is_null()) continue;
    if (!read(entry.value())) return false;
  }
  return true;
}

std::vector<std::string_view> FormMatches(const Values& values, std::string_view name) {
  std::vector<std::string_view> found;
  for (const auto& [key, value] : values) {
    if (key == name) found.push_back(value);
  }
  return found;
}

}  // namespace

void Binder::Text(FieldName name, std::string& field, std::string_view rule_text) {
  // Rules are parsed before the ok() check, so a malformed rule throws even after an earlier
  // failure.
  Rules rules = ParseRules(rule_text);
  if (!ok()) return;
  if (const auto* object = std::get_if<boost::json::object>(&source_->values)) {
    bool read = ForEachJSONMatch(*object, name.json, [&](const boost::json::value& value) {
      if (!value.is_string()) return false;
      field = std::string(value.get_string());
      return true;
    });
    if (!read) return Fail(fmt::format("field \"{}\" is not text", name.json));
  } else {
    auto found = FormMatches(source_->Form(), name.form);
    // Form values take the first match, whereas the JSON object takes its last.
    if (!found.empty()) field = std::string(found.front());
  }

  // A field keeps its prior value when nothing matches, so a value already set in the record also
  // meets "required".
  if (rules.required && field.empty()) return Fail(fmt::format("field \"{}\" is required", name.json));
  // Like an omitted optional value, an empty one is not checked further.
  if (field.empty() && !rules.required) return;
  if (rules.email && !IsEmail(field))
    return Fail(fmt::format("field \"{}\" is not an e-mail address", name.json));
  // The minimum counts code points, not bytes; e.g. six CJK characters taking 18 bytes meet min=6.
  std::size_t characters = CountCharacters(field);
  if (rules.min && characters < *rules.min) return Fail(fmt::format("field \"{}\" is too short", name.json));
}

void Binder::Int(FieldName name, std::int64_t& field, std::string_view rule_text) {
  Rules rules = ParseRules(rule_text);
  // Only "required" applies here; any other rule is a developer error and throws.
  if (rules.email || rules.min)
    throw std::logic_error("only \"required\" applies to integer and list fields");
  if (!ok()) return;
  if (const auto* object = std::get_if<boost::json::object>(&source_->values)) {
    bool read = ForEachJSONMatch(*object, name.json, [&](const boost::json::value& value) {
      // JSON integers up to the int64 maximum are accepted whether the parser stored them as
      // signed or unsigned.
      if (value.is_int64()) {
        field = value.get_int64();
        return true;
      }
      if (value.is_uint64() &&
          value.get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        field = static_cast<std::int64_t>(value.get_uint64());
        return true;
      }
      return false;  // fractions, exponents, out of range, other types
    });
    if (!read) return Fail(fmt::format("field \"{}\" is not an integer", name.json));
  } else {
    auto found = FormMatches(source_->Form(), name.form);
    if (!found.empty()) {
      auto number = ParseFormInt(found.front());
      if (!number) return Fail(fmt::format("field \"{}\" is not an integer", name.form));
      field = *number;
    }
  }

  // Required means non-zero, so an explicit 0 fails exactly like a missing field.
  if (rules.required && field == 0) return Fail(fmt::format("field \"{}\" is required", name.json));
}

void Binder::List(FieldName name, std::vector<std::string>& field, std::string_view rule_text) {
  Rules rules = ParseRules(rule_text);
  if (rules.email || rules.min)
    throw std::logic_error("only \"required\" applies to integer and list fields");
  if (!ok()) return;
  // "required" asks for presence: an empty JSON list counts, a missing or
  // null one does not.
  bool present = false;
  // A null or absent JSON list leaves the field unchanged and not present.
  if (const auto* object = std::get_if<boost::json::object>(&source_->values)) {
    bool read = ForEachJSONMatch(*object, name.json, [&](const boost::json::value& value) {
      if (!value.is_array()) return false;
      std::vector<std::string> items;
      for (const auto& item : value.get_array()) {
        // One non-text item refuses the whole list and leaves the field as it was.
        if (!item.is_string()) return false;
        items.emplace_back(item.get_string());
      }
      field = std::move(items);
      present = true;
      return true;
    });
    if (!read) return Fail(fmt::format("field \"{}\" is not a list of texts", name.json));
  } else {
    auto found = FormMatches(source_->Form(), name.form);
    if (!found.empty()) {
      // Every matching form value becomes an item, body values before query values.
      field.assign(found.begin(), found.end());
      present = true;
    }
  }

  if (rules.required && !present) return Fail(fmt::format("field \"{}\" is required", name.json));
}

}  // namespace lorvane::http
