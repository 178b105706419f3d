/*
 * Runs the same RFC 4648 vectors and refusals as the URL cases of base64_test.cpp, here against
 * the Encode and Decode of utils/base64url.
 */
#include "utils/base64url.hpp"

#include <gtest/gtest.h>

namespace lorvane::base64url {
namespace {

TEST(Base64Url, EncodesAndDecodesKnownVectors) {
  // RFC 4648 vectors without padding, plus bytes that use "-" and "_".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
  };
  // Decode must give the bytes back as well.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Encode(bytes), text);
    EXPECT_EQ(Decode(text), bytes) << text;
  }
}

TEST(Base64Url, RefusesNonCanonicalText) {
  for (const char* bad : {"Zg==", "Zm8=", "Z", "Zm9v+", "Zm9v/", "Zm 9v", "Zh", "Zm9"}) {
    EXPECT_FALSE(Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace lorvane::base64url
