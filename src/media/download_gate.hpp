#pragma once
// Bounds on image downloads. A download holds its handler thread while it
// waits for a remote host, so hosts that accept and never answer would take
// one thread per request and make the worker pool grow. The gate lets a fixed
// number of downloads run at once, in the whole server and per account, and
// refuses the rest at once (a refused download keeps its reference, as any
// failed download does); waiting for a slot would hold the thread all the
// same.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "media/address_policy.hpp"
#include "media/downloader.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::media {

struct DownloadBounds {
  unsigned total = 8;                            // at once, in the whole server
  unsigned per_account = 2;                      // at once, for one account
  std::chrono::milliseconds per_request{60000};  // all the downloads of one request
};

class DownloadGate {
 public:
  // stopping is cancelled when the server begins to shut down: downloads in
  // flight stop and no new one starts. Every download connects only to the
  // addresses allow lets through (DownloadAddresses).
  DownloadGate(DownloadBounds bounds, Context stopping, AddressFilter allow);
  DownloadGate(const DownloadGate&) = delete;
  DownloadGate& operator=(const DownloadGate&) = delete;

  // One running download's place, held until it dies.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), account_(other.account_) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (gate_) gate_->Leave(account_);
    }

   private:
    friend class DownloadGate;
    Slot(DownloadGate* gate, std::int64_t account) : gate_(gate), account_(account) {}
    DownloadGate* gate_;
    std::int64_t account_;
  };

  // A slot when both bounds leave room for one more download of the
  // account; nothing otherwise. Never waits.
  std::optional<Slot> TryEnter(std::int64_t account);

  const DownloadBounds& Bounds() const { return bounds_; }
  const Context& Stopping() const { return stopping_; }
  const AddressFilter& Allow() const { return allow_; }
  // Downloads running now.
  unsigned Running() const;
  // Downloads refused for want of a slot, since the gate was made.
  std::uint64_t Refused() const;

 private:
  void Leave(std::int64_t account);

  const DownloadBounds bounds_;
  const Context stopping_;
  const AddressFilter allow_;
  mutable std::mutex mu_;
  unsigned running_ = 0;
  std::uint64_t refused_ = 0;
  std::unordered_map<std::int64_t, unsigned> per_account_;  // accounts with a download running
};

// The downloads of one request: they share one deadline (the request's time
// for downloads counts from here), stop when the request's client leaves or
// the server stops, and each runs only in a slot of the gate.
class RequestDownloads {
 public:
  // folder: the upload folder the downloaded images are stored in.
  RequestDownloads(DownloadGate& gate, const Context& ctx, std::int64_t account,
                   std::string folder = std::string(kUploadDir));

  // DownloadAndSaveImage under those bounds; an error when there is no slot
  // or no time left, without connecting anywhere.
  Result<std::string> Download(std::string_view url);

 private:
  DownloadGate& gate_;
  std::int64_t account_;
  DownloadStop stop_;
  std::string folder_;
};

}  // namespace lorvane::media
