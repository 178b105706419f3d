#pragma once
// Image downloads over http and https (libcurl): the only code that fetches
// from other hosts.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "media/address_policy.hpp"
#include "media/store.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::media {

// What ends a download before its own 30 s: its request's client leaving
// (the request's context), the server stopping, and the deadline that all the
// downloads of one request share. Checked about once a second in every phase
// (name lookup, connect, waiting, body), and before a download starts.
struct DownloadStop {
  Context request;
  Context server;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Downloads an image (http or https, at most 3 redirects, 30 s in all or less
// when the stop's deadline comes first, at most MaxImageSize bytes) and
// stores it (StoreImage); the local URL. Every connection, redirects
// included, goes only to addresses the filter allows.
Result<std::string> DownloadAndSaveImage(std::string_view url, const AddressFilter& allow,
                                         const DownloadStop& stop = {}, std::string_view folder = kUploadDir);

// How the normaliser fetches a web address: a download under the request's
// bounds (RequestDownloads in media/download_gate.hpp); the local URL.
using Downloader = std::function<Result<std::string>(std::string_view url)>;

}  // namespace lorvane::media
