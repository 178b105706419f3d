/*
 * Checks the utils/base64 codecs: the unpadded URL alphabet against RFC 4648 vectors, and the
 * padded standard alphabet, which skips CR and LF but refuses any other non-canonical text and
 * names the spot in its error message.
 */
#include "utils/base64.hpp"

#include <gtest/gtest.h>

namespace lorvane::base64 {
namespace {

TEST(Base64Url, EncodesAndDecodesKnownVectors) {
  // RFC 4648 vectors without padding, plus bytes that use "-" and "_".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
  };
  // Each case must round-trip, so EncodeURL and DecodeURL agree.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(EncodeURL(bytes), text);
    EXPECT_EQ(DecodeURL(text), bytes) << text;
  }
}

TEST(Base64Url, RefusesNonCanonicalText) {
  // Refused: padding, a lone character, "+", "/" and spaces, and "Zh" and "Zm9", whose unused low
  // bits are not zero.
  for (const char* bad : {"Zg==", "Zm8=", "Z", "Zm9v+", "Zm9v/", "Zm 9v", "Zh", "Zm9"}) {
    EXPECT_FALSE(DecodeURL(bad).has_value()) << bad;
  }
}

TEST(Base64, RequiresPaddingAndTheStandardAlphabet) {
  const std::pair<std::string, std::string> good[] = {
      {"", ""},        {"aGVsbG8=", "hello"},     {"aGVsbA==", "hell"},
      {"aGVs", "hel"}, {"aGVs\r\nbG8=", "hello"}, {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [text, bytes] : good) {
    auto decoded = Decode(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, bytes) << text;
  }
  // Also refused: missing or partial padding, URL characters, padding before the end and data
  // after it.
  for (const char* bad : {"aGVsbG8", "aGVsbA", "aGVsbA=", "a===", "====", "aGV-bG8=", "aGVs_G8=", "aG=sbG8=",
                          "aGVsbG8=aGVs", "aGVs bG8="}) {
    EXPECT_FALSE(Decode(bad)) << bad;
  }
}

TEST(Base64, ErrorsNameTheLengthOrTheFirstBadByte) {
  // The offset is the index of the first bad character, e.g. '-' at index 3 of "aGV-bG8="; in the
  // last case '-' sits at raw index 7 but counts as 5 once CR and LF are left out.
  const std::pair<const char*, const char*> cases[] = {
      {"aGVsbG8", "illegal base64 data: length is not a multiple of 4"},
      {"aGV-bG8=", "illegal base64 data at input byte 3"},
      {"aG=sbG8=", "illegal base64 data at input byte 2"},
      {"a===", "illegal base64 data at input byte 1"},
      // Counted without the line break.
      {"aGVs\r\nb-8=", "illegal base64 data at input byte 5"},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = Decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().message, message) << text;
  }
}

}  // namespace
}  // namespace lorvane::base64
