/*
 * Classifies IPv4 and IPv6 addresses as public or internal by comparing their network-order bytes
 * against fixed prefixes, and builds the connection filter that downloads use. Both
 * IsPublicAddress overloads lead into the family-specific checks. Text is first parsed into a
 * sockaddr, and IPv6 forms that carry an IPv4 address hand those four bytes to the IPv4 check.
 * Nothing here keeps state between calls.
 */
#include "media/address_policy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <string>

namespace lorvane::media {

namespace {

bool InPrefix(const unsigned char* bytes, const unsigned char* prefix, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i) {
    unsigned mask = 0x80u >> (i % 8);
    if ((bytes[i / 8] & mask) != (prefix[i / 8] & mask)) return false;
  }
  return true;
}

// a is the four address bytes in network order; a match with any entry of the table makes the
// address internal.
bool IsPublicIPv4(const unsigned char* a) {
  struct Range {
    std::array<unsigned char, 4> prefix;
    unsigned bits;
  };
  static constexpr std::array<Range, 11> kInternal{{
      {{0, 0, 0, 0}, 8},       // "this network", unspecified
      {{10, 0, 0, 0}, 8},      // private
      {{100, 64, 0, 0}, 10},   // shared (carrier-grade NAT)
      {{127, 0, 0, 0}, 8},     // loopback
      {{169, 254, 0, 0}, 16},  // link-local
      {{172, 16, 0, 0}, 12},   // private
      {{192, 0, 0, 0}, 24},    // protocol assignments
      {{192, 168, 0, 0}, 16},  // private
      {{198, 18, 0, 0}, 15},   // benchmarking
      {{224, 0, 0, 0}, 4},     // multicast
      {{240, 0, 0, 0}, 4},     // reserved, broadcast
  }};
  for (const auto& r : kInternal)
    if (InPrefix(a, r.prefix.data(), r.bits)) return false;
  return true;
}

bool IsPublicIPv6(const unsigned char* a) {
  // The shorter prefixes are zero-padded to 16 bytes, and InPrefix reads only as many of them as
  // the bit length given with each.
  static constexpr unsigned char kMapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr unsigned char kNat64[16] = {0x00, 0x64, 0xff, 0x9b};
  static constexpr unsigned char k6to4[16] = {0x20, 0x02};
  static constexpr unsigned char kZero[16] = {};
  static constexpr unsigned char kUniqueLocal[16] = {0xfc};
  static constexpr unsigned char kLinkLocal[16] = {0xfe, 0x80};
  static constexpr unsigned char kSiteLocal[16] = {0xfe, 0xc0};
  static constexpr unsigned char kMulticast[16] = {0xff};
  // Addresses that carry an IPv4 address are judged by it.
  if (InPrefix(a, kMapped, 96) || InPrefix(a, kNat64, 96)) return IsPublicIPv4(a + 12);
  // In a 6to4 address the IPv4 address follows the first two bytes.
  if (InPrefix(a, k6to4, 16)) return IsPublicIPv4(a + 2);
  // ::/96 holds the unspecified address, loopback and the old IPv4-compatible form.
  if (InPrefix(a, kZero, 96)) return false;
  return !InPrefix(a, kUniqueLocal, 7) && !InPrefix(a, kLinkLocal, 10) && !InPrefix(a, kSiteLocal, 10) &&
         !InPrefix(a, kMulticast, 8);
}

}  // namespace

bool IsPublicAddress(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return IsPublicIPv4(reinterpret_cast<const unsigned char*>(&in->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IsPublicIPv6(in6->sin6_addr.s6_addr);
  }
  return false;
}

// The copy gives inet_pton the terminating NUL it needs. IPv4 syntax is tried first, and text that
// parses as neither family, such as a host name, is not public.
bool IsPublicAddress(std::string_view address) {
  std::string text(address);
  sockaddr_in in{};
  if (::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    return IsPublicAddress(reinterpret_cast<const sockaddr*>(&in));
  }
  sockaddr_in6 in6{};
  if (::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    return IsPublicAddress(reinterpret_cast<const sockaddr*>(&in6));
  }
  return false;
}

AddressFilter DownloadAddresses(bool allow_private) {
  if (allow_private) return [](const sockaddr*) { return true; };
  return [](const sockaddr* a) { return IsPublicAddress(a); };
}

}  // namespace lorvane::media
