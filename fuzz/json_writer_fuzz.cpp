// The JSON writer: any text comes out as one JSON string that a strict parser
// (Boost.JSON) reads back as the same text, invalid UTF-8 bytes each replaced
// by U+FFFD; any parsed JSON document is written back equal to itself.

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "http/binding.hpp"
#include "response/json_writer.hpp"

namespace {

// The well-formed UTF-8 sequences (Unicode table 3-7), told by the range
// each lead byte allows for the byte after it; every byte that starts none
// stands for U+FFFD.
std::string Expected(std::string_view s, std::size_t& code_points) {
  std::string out;
  code_points = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 < 0x80) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    bool valid = length != 0 && i + length <= s.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      valid = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    }
    if (valid) {
      out.append(s.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
    ++code_points;
  }
  return out;
}

bool IsNumber(const boost::json::value& v) { return v.is_int64() || v.is_uint64() || v.is_double(); }

// Equal documents; a number may change kind (100.0 is written 100) but not
// value.
bool SameDocument(const boost::json::value& a, const boost::json::value& b) {
  // Too large for a double: the parser gives infinity, which JSON cannot
  // hold, so the writer gives null.
  if (a.is_double() && !std::isfinite(a.get_double())) return b.is_null();
  if (IsNumber(a) && IsNumber(b)) {
    if (a.is_double() || b.is_double()) {
      // Boost.JSON 1.81 reads numbers imprecisely (an ulp or two off), so
      // exactness is checked on doubles alone below.
      double x = a.to_number<double>(), y = b.to_number<double>();
      return x == y || std::fabs(x - y) <= 1e-15 * std::max(std::fabs(x), std::fabs(y));
    }
    return a == b;
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& x = a.get_array();
    const auto& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!SameDocument(x[i], y[i])) return false;
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.get_object();
    const auto& y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const auto* other = y.if_contains(key);
      if (other == nullptr || !SameDocument(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string written;
  lorvane::json::WriteString(written, input);
  // Safe to embed in HTML and JavaScript: none of these appear raw.
  for (unsigned char c : written) FUZZ_CHECK(c >= 0x20 && c != '<' && c != '>' && c != '&');
  FUZZ_CHECK(written.find("\xE2\x80\xA8") == std::string::npos);
  FUZZ_CHECK(written.find("\xE2\x80\xA9") == std::string::npos);

  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(written, ec);
  FUZZ_CHECK(!ec);
  FUZZ_CHECK(parsed.is_string());
  std::size_t code_points = 0;
  std::string expected = Expected(input, code_points);
  FUZZ_CHECK(std::string_view(parsed.get_string()) == expected);
  // The binder's character count reads malformed bytes the same way.
  FUZZ_CHECK(lorvane::http::CountCharacters(input) == code_points);

  boost::json::value document = boost::json::parse(input, ec);
  if (!ec) {
    std::string text = lorvane::json::ToString(document);
    boost::json::value again = boost::json::parse(text, ec);
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(SameDocument(document, again));
  }

  // A double is written as a JSON number that reads back exactly, or as null
  // when JSON cannot hold it.
  if (size >= sizeof(double)) {
    double d;
    std::memcpy(&d, data, sizeof d);
    std::string number = lorvane::json::ToString(boost::json::value(d));
    if (!std::isfinite(d)) {
      FUZZ_CHECK(number == "null");
    } else {
      FUZZ_CHECK(boost::json::parse(number, ec).is_number() && !ec);
      double back = 0;
      auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), back);
      FUZZ_CHECK(error == std::errc() && end == number.data() + number.size());
      FUZZ_CHECK(back == d && std::signbit(back) == std::signbit(d));
    }
  }
  return 0;
}
