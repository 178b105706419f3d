/*
 * Counts running downloads under one mutex, both in total and per account, and hands out move-only
 * Slots whose destructor returns the place through Leave, so the gate must outlive every Slot.
 * RequestDownloads fixes one deadline when it is built and takes a slot around each download.
 */
#include "media/download_gate.hpp"

namespace lorvane::media {

DownloadGate::DownloadGate(DownloadBounds bounds, Context stopping, AddressFilter allow)
    : bounds_(bounds), stopping_(std::move(stopping)), allow_(std::move(allow)) {}

std::optional<DownloadGate::Slot> DownloadGate::TryEnter(std::int64_t account) {
  std::lock_guard lock(mu_);
  // The server-wide bound is checked first. A refusal by either bound only increments refused_ and
  // changes nothing else.
  if (running_ >= bounds_.total) {
    ++refused_;
    return std::nullopt;
  }
  unsigned& mine = per_account_[account];
  if (mine >= bounds_.per_account) {
    ++refused_;
    return std::nullopt;
  }
  ++mine;
  ++running_;
  return Slot(this, account);
}

void DownloadGate::Leave(std::int64_t account) {
  std::lock_guard lock(mu_);
  --running_;
  // Only accounts with a download running keep an entry.
  if (auto it = per_account_.find(account); it != per_account_.end() && --it->second == 0)
    per_account_.erase(it);
}

unsigned DownloadGate::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::uint64_t DownloadGate::Refused() const {
  std::lock_guard lock(mu_);
  return refused_;
}

RequestDownloads::RequestDownloads(DownloadGate& gate, const Context& ctx, std::int64_t account,
                                   std::string folder)
    : gate_(gate),
      account_(account),
      stop_{.request = ctx,
            .server = gate.Stopping(),
            .deadline = std::chrono::steady_clock::now() + gate.Bounds().per_request},
      folder_(std::move(folder)) {}

Result<std::string> RequestDownloads::Download(std::string_view url) {
  auto slot = gate_.TryEnter(account_);
  if (!slot) return Error{"failed to download image: too many downloads at once"};
  // The slot lives until this returns, so it covers both the transfer and the storing of the file.
  return DownloadAndSaveImage(url, gate_.Allow(), stop_, folder_);
}

}  // namespace lorvane::media
