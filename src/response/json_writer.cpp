/*
 * Turns boost::json values, Records and Out's streamed calls into JSON text appended to a
 * std::string, and every path shares WriteString's escaping and WriteDouble's number form. Write
 * recurses through arrays and objects, sorting object keys with SortedMembers, while a Record is
 * sorted only when built by Map. Out keeps a stack of levels with a first-member flag, and
 * afterKey_ tells the next value that Key already wrote its comma. Inside a map or record each Key
 * must be followed by exactly one value before the next Key or End.
 */
#include "response/json_writer.hpp"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "response/json_out.hpp"

namespace lorvane::json {

// Only this flag differs from a default Record: Write stable-sorts the fields of a Map by key and
// leaves a default Record in insertion order.
Record Record::Map() {
  Record r;
  r.sorted_ = true;
  return r;
}

Record& Record::Add(std::string key, boost::json::value value) {
  fields_.push_back(Field{std::move(key), std::move(value), nullptr});
  return *this;
}

Record& Record::Add(std::string key, Record nested) {
  // The value stays null when nested is set, and Write checks nested first.
  fields_.push_back(Field{std::move(key), nullptr, std::make_shared<const Record>(std::move(nested))});
  return *this;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF count as
// invalid).
std::size_t ValidSequenceLength(std::string_view s, std::size_t i, unsigned& code) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong two-byte forms, so they fall through to 0. For example, C3
  // A9 gives (0x03 << 6) | 0x29 = 0xE9 and a length of 2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !cont(i + 1)) return 0;
    code = ((b0 & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
    code = ((b0 & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    // E0 80 80 decodes to 0, below 0x800, so it is refused as overlong; ED A0 80 decodes to
    // 0xD800, a surrogate, and is refused too.
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    code = ((b0 & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
           (byte(i + 3) & 0x3Fu);
    // F4 90 80 80 decodes to 0x110000 and is refused, and lead bytes F5 to FF never reach this
    // branch.
    if (code < 0x10000 || code > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

void WriteDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {  // not representable in JSON
    out += "null";
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  std::to_chars_result r;
  // Magnitudes below 1e-6 or from 1e21 up use scientific form and the rest use fixed form, so zero
  // is written as "0".
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // "1e-07" is written "1e-7": the exponent without padding.
    std::string text(buf, r.ptr);
    auto e = text.find('e');
    // For "1e-07", e is at 1 and text[3] is '0', so that byte is erased to give "1e-7". For
    // "1e+21", text[3] is '2' and the text is kept.
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0' && e + 3 < text.size()) {
      text.erase(e + 2, 1);
    }
    out += text;
    return;
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  }
  out.append(buf, r.ptr);
}

// The members of an object in ascending byte order of their keys.
template <class Object>
auto SortedMembers(Object& obj) {
  // Holds pointers rather than copies, so WriteAndFree can reach and free each member's value in
  // place. Keys are compared as string_views, which is byte order.
  std::vector<decltype(&*obj.begin())> entries;
  entries.reserve(obj.size());
  for (auto& kv : obj) entries.push_back(&kv);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
  return entries;
}

void WriteObject(std::string& out, const boost::json::object& obj) {
  out += '{';
  bool first = true;
  for (const auto* kv : SortedMembers(obj)) {
    if (!first) out += ',';
    first = false;
    WriteString(out, kv->key());
    out += ':';
    Write(out, kv->value());
  }
  out += '}';
}

}  // namespace

// ASCII bytes that go out as they are; runs of them are copied at once.
constexpr std::array<bool, 256> kPlainBytes = [] {
  // Only 0x20 to 0x7F can be plain. Control bytes and every byte from 0x80 up take the slow path
  // below.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

void WriteString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && kPlainBytes[static_cast<unsigned char>(s[run])]) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    // An ASCII byte reaching here is a quote, a backslash, <, > or &, or a control byte.
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        // Escaped so that replies can be embedded in HTML safely.
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    unsigned code = 0;
    std::size_t n = ValidSequenceLength(s, i, code);
    // Only one byte is skipped, so each stray byte gives its own U+FFFD. E2 82 followed by 'A'
    // gives two replacements and then A.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Line and paragraph separators break JavaScript string literals.
    if (code == 0x2028 || code == 0x2029) {
      AppendUnicodeEscape(out, code);
    } else {
      // A valid multi-byte sequence is copied unchanged rather than escaped.
      out.append(s.data() + i, n);
    }
    i += n;
  }
  out += '"';
}

void Write(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64: {
      // Twenty-four bytes hold the longest int64 (20 characters with its sign) and the longest
      // uint64 (20 digits).
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_int64());
      out.append(buf, r.ptr);
      break;
    }
    case boost::json::kind::uint64: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
      out.append(buf, r.ptr);
      break;
    }
    case boost::json::kind::double_:
      WriteDouble(out, v.get_double());
      break;
    case boost::json::kind::string:
      WriteString(out, v.get_string());
      break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out += ',';
        first = false;
        Write(out, item);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object:
      WriteObject(out, v.get_object());
      break;
  }
}

void Write(std::string& out, const Record& record) {
  std::vector<const Record::Field*> fields;
  fields.reserve(record.Fields().size());
  for (const auto& f : record.Fields()) fields.push_back(&f);
  if (record.Sorted()) {
    // The sort is stable, so two fields with the same key both appear, in the order they were
    // added.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto* a, const auto* b) { return a->key < b->key; });
  }
  out += '{';
  bool first = true;
  for (const auto* f : fields) {
    if (!first) out += ',';
    first = false;
    WriteString(out, f->key);
    out += ':';
    if (f->nested) {
      Write(out, *f->nested);
    } else {
      Write(out, f->value);
    }
  }
  out += '}';
}

void WriteAndFree(std::string& out, boost::json::value& value) {
  if (auto* array = value.if_array()) {
    out += '[';
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ',';
      // Each element is freed as soon as its text is written, so earlier rows are released before
      // later ones are written.
      WriteAndFree(out, (*array)[i]);
    }
    out += ']';
  } else if (auto* object = value.if_object()) {
    out += '{';
    bool first = true;
    for (auto* kv : SortedMembers(*object)) {
      if (!first) out += ',';
      first = false;
      WriteString(out, kv->key());
      out += ':';
      WriteAndFree(out, kv->value());
    }
    out += '}';
  } else {
    Write(out, value);
  }
  // This releases whatever the value still holds and leaves null in its place.
  value = nullptr;
}

std::string ToString(const boost::json::value& value) {
  std::string out;
  Write(out, value);
  return out;
}

std::string ToString(const Record& record) {
  std::string out;
  Write(out, record);
  return out;
}

}  // namespace lorvane::json

namespace lorvane::json {

void Out::BeforeValue() {
  // Key has already written the comma and the colon, so the value that follows it adds nothing.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A value written at the top level needs no separator.
  if (levels_.empty()) return;
  if (!levels_.back().first) out_ += ',';
  levels_.back().first = false;
}

Out& Out::BeginMap() {
  BeforeValue();
  out_ += '{';
  levels_.emplace_back().map = true;
  return *this;
}

Out& Out::BeginRecord() {
  BeforeValue();
  out_ += '{';
  levels_.emplace_back();
  return *this;
}

Out& Out::End() {
  // An End right after a Key would leave a key without a value, and debug builds stop there.
  assert(!levels_.empty() && !afterKey_);
  levels_.pop_back();
  out_ += '}';
  return *this;
}

Out& Out::BeginArray() {
  BeforeValue();
  out_ += '[';
  levels_.emplace_back();
  return *this;
}

Out& Out::EndArray() {
  assert(!levels_.empty());
  levels_.pop_back();
  out_ += ']';
  return *this;
}

Out& Out::Key(std::string_view key) {
  assert(!levels_.empty() && !afterKey_);
  auto& level = levels_.back();
#ifndef NDEBUG
  // A map's keys must come in the order the writer sorts them in.
  assert(!level.map || level.first || level.last < key);
  if (level.map) level.last.assign(key);
#endif
  // Keys are short names that need no escaping: the separator, the quoted
  // key and the colon go in one append rather than byte by byte.
  char buf[64];
  // The extra 4 bytes are the comma, two quotes and the colon, so a plain key of up to 60 bytes
  // takes this path. A longer key, or one with any byte needing escape, goes through WriteString.
  if (key.size() + 4 <= sizeof buf && std::all_of(key.begin(), key.end(), [](char c) {
        return kPlainBytes[static_cast<unsigned char>(c)];
      })) {
    char* p = buf;
    if (!level.first) *p++ = ',';
    *p++ = '"';
    p = std::copy(key.begin(), key.end(), p);
    *p++ = '"';
    *p++ = ':';
    out_.append(buf, p);
  } else {
    if (!level.first) out_ += ',';
    WriteString(out_, key);
    out_ += ':';
  }
  // The level is marked here rather than in BeforeValue, which afterKey_ makes return early for
  // the value that follows.
  level.first = false;
  afterKey_ = true;
  return *this;
}

Out& Out::String(std::string_view text) {
  BeforeValue();
  WriteString(out_, text);
  return *this;
}

Out& Out::Int(std::int64_t number) {
  BeforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, r.ptr);
  return *this;
}

Out& Out::Double(double number) {
  BeforeValue();
  WriteDouble(out_, number);
  return *this;
}

Out& Out::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

Out& Out::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

Out& Out::Raw(std::string_view json) {
  BeforeValue();
  // The text is inserted exactly as given, so the caller must pass complete JSON.
  out_ += json;
  return *this;
}

Out& Out::Texts(const std::vector<std::string>& texts) {
  BeginArray();
  // An empty list is written as [], and TextsOrNull writes null in that case instead.
  for (const auto& t : texts) String(t);
  return EndArray();
}

}  // namespace lorvane::json
