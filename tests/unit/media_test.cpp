// The pure pieces of the media component: extensions, file names, URLs, the
// reference tests and the address rule of downloads.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "media/address_policy.hpp"
#include "media/store.hpp"
#include "media/upload_service.hpp"
#include "support/pattern.hpp"

namespace lorvane::media {
namespace {
using lorvane::testing::MatchesWhole;

// The suffix runs from the last dot to the end, but it is empty when a '/' or '\\' comes first or
// there is no dot. Query strings stay attached, and a bare host yields its top-level part.
TEST(Image, ExtensionOfScansBackToTheFirstDotOrSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"shot.PNG", ".PNG"},
      {"a.b/c", ""},
      {"archive.tar.gz", ".gz"},
      {"https://x.io/pic.png?v=2", ".png?v=2"},
      {"noext", ""},
      {"dir.d\\file", ""},
      {"https://example.com", ".com"},
      {"", ""},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(ExtensionOf(name), ext) << name;
}

// Only an exact dotted name from the accepted set matches, compared without case, so a trailing
// query, a missing dot or extra letters fail.
TEST(Image, AcceptedExtensionsIgnoreCase) {
  for (const char* ok : {".jpg", ".JPEG", ".Png", ".gif", ".WEBP"})
    EXPECT_TRUE(IsAcceptedExtension(ok)) << ok;
  for (const char* bad : {".bmp", ".svg", ".html", "", ".png?v=2", "png", ".jpgx"})
    EXPECT_FALSE(IsAcceptedExtension(bad)) << bad;
}

// The original extension keeps its case, ".jpg" is used when there is none, and any directories in
// the given name are dropped. Names are random, so two calls differ.
TEST(Image, GeneratedNamesAreSixteenHexDigitsAndTheExtension) {
  EXPECT_TRUE(MatchesWhole(GenerateFileName("Photo.JPG"), "[0-9a-f]{16}\\.JPG"));
  EXPECT_TRUE(MatchesWhole(GenerateFileName("noext"), "[0-9a-f]{16}\\.jpg"));
  EXPECT_TRUE(MatchesWhole(GenerateFileName("../../etc/x.png"), "[0-9a-f]{16}\\.png"));
  EXPECT_NE(GenerateFileName("same.png"), GenerateFileName("other.png"));
}

TEST(Image, MonthDirectoryAndLocalURL) {
  // The upload path ends in a four-digit year and a two-digit month from 01 to 12.
  EXPECT_TRUE(MatchesWhole(GetUploadPath(), "uploads/images/[0-9]{4}/(0[1-9]|1[0-2])"));
  // LocalURL turns backslashes into slashes and adds a leading '/', so both separator styles give
  // the same URL.
  EXPECT_EQ(LocalURL("uploads\\images\\2026\\03", "ab.png"), "/uploads/images/2026/03/ab.png");
  EXPECT_EQ(LocalURL("uploads/images/2026/03", "ab.png"), "/uploads/images/2026/03/ab.png");
}

TEST(Image, ReferenceKinds) {
  struct Case {
    const char* ref;
    bool base64, external;
  };
  const Case cases[] = {
      {"data:image/png;base64,AA==", true, false},
      {"data:text/plain,hi", false, false},
      {"DATA:image/png;base64,AA==", false, false},
      {"http://x.io/a.png", false, true},
      {"https://x.io/a.png", false, true},
      {"HTTP://x.io/a.png", false, false},
      {"ftp://x.io/a.png", false, false},
      {"/uploads/images/2026/01/a.png", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBase64Image(c.ref), c.base64) << c.ref;
    EXPECT_EQ(IsExternalURL(c.ref), c.external) << c.ref;
  }
}

TEST(Image, DownloadsReachOnlyPublicAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", true},
      {"93.184.216.34", true},
      {"172.32.0.1", true},
      {"100.128.0.1", true},
      {"0.0.0.0", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"100.64.0.1", false},
      {"169.254.169.254", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"255.255.255.255", false},
      {"2001:4860:4860::8888", true},
      {"2606:4700::1111", true},
      {"::ffff:8.8.8.8", true},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::127.0.0.1", false},
      {"64:ff9b::a00:1", false},
      {"2002:7f00:1::", false},
      {"localhost", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(IsPublicAddress(address), allowed) << address;
}

TEST(Image, TheSettingLetsDownloadsReachInternalHosts) {
  // The structure is zero-initialized, so only the family and address carry meaning; the port
  // stays 0.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.1", &loopback.sin_addr), 1);
  sockaddr_in outside = loopback;
  ASSERT_EQ(::inet_pton(AF_INET, "8.8.8.8", &outside.sin_addr), 1);
  const auto* internal = reinterpret_cast<const sockaddr*>(&loopback);
  const auto* external = reinterpret_cast<const sockaddr*>(&outside);
  // DownloadAddresses(false) applies the public-address rule to a resolved socket address, while
  // DownloadAddresses(true) admits internal hosts as well.
  EXPECT_FALSE(DownloadAddresses(false)(internal));
  EXPECT_TRUE(DownloadAddresses(false)(external));
  EXPECT_TRUE(DownloadAddresses(true)(internal));
  EXPECT_TRUE(DownloadAddresses(true)(external));
}

}  // namespace
}  // namespace lorvane::media
