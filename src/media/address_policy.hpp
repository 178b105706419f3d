#pragma once
// Which addresses an image download may connect to. Downloads fetch what
// clients name, so without a check a client could make the server read its
// own internal hosts.

#include <sys/socket.h>

#include <functional>
#include <string_view>

namespace lorvane::media {

// Decides whether a download may connect to an address.
using AddressFilter = std::function<bool(const sockaddr*)>;

// False for loopback, private, shared, link-local, unique-local, multicast,
// unspecified and reserved addresses (IPv4-mapped and embedded IPv4 included),
// and for anything that is not IPv4 or IPv6.
bool IsPublicAddress(const sockaddr* address);
// The same for an address literal; false when the text is none.
bool IsPublicAddress(std::string_view address);

// The addresses downloads may reach: public ones, or any when the
// configuration lets downloads reach internal hosts.
AddressFilter DownloadAddresses(bool allow_private);

}  // namespace lorvane::media
