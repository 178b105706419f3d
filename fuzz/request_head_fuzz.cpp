// Requests as a connection reads them from the wire, through the server's own
// parser set-up and framing checks. Every request that gets through has one
// unambiguous length, the one a proxy in front would also have seen; the next
// pipelined request starts right after it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "http/server.hpp"
#include "utils/strings.hpp"

namespace {

using lorvane::EqualsNoCase;
using lorvane::Trim;

struct Head {
  std::size_t size = 0;  // through the blank line
  std::string unfolded;  // the header lines, continuation lines joined
  std::vector<std::string_view> hosts, lengths, codings;
};

// Reads the header block independently of the server's parser. The views
// point into head.unfolded, so head is filled in place.
void ReadHead(std::string_view bytes, Head& head) {
  auto end = bytes.find("\r\n\r\n");
  FUZZ_CHECK(end != std::string_view::npos);
  head.size = end + 4;
  std::string_view block = bytes.substr(0, end + 2);
  block.remove_prefix(block.find("\r\n") + 2);  // the request line
  // A line that starts with a blank continues the one before (obs-fold);
  // the parser reads the fold as a space, which RFC 9112 5.2 allows.
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block.substr(i, 2) == "\r\n" && i + 2 < block.size() &&
        (block[i + 2] == ' ' || block[i + 2] == '\t')) {
      head.unfolded += ' ';
      ++i;
    } else {
      head.unfolded += block[i];
    }
  }
  std::string_view lines = head.unfolded;
  while (!lines.empty()) {
    auto eol = lines.find("\r\n");
    std::string_view line = lines.substr(0, eol);
    lines.remove_prefix(eol + 2);
    auto colon = line.find(':');
    FUZZ_CHECK(colon != std::string_view::npos);
    std::string_view name = line.substr(0, colon);
    std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Host")) head.hosts.push_back(value);
    if (EqualsNoCase(name, "Content-Length")) head.lengths.push_back(value);
    if (EqualsNoCase(name, "Transfer-Encoding")) {
      while (true) {
        auto comma = value.find(',');
        std::string_view coding = Trim(value.substr(0, comma));
        if (!coding.empty()) head.codings.push_back(coding);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
      }
    }
  }
}

std::size_t ToSize(std::string_view digits) {
  std::size_t n = 0;
  for (char c : digits) {
    FUZZ_CHECK(c >= '0' && c <= '9');
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the limits: the server's own, or small ones the
  // fuzzer can reach.
  lorvane::http::ServerOptions options;
  if ((data[0] & 0x80) == 0) {
    options.header_limit = 128 + (data[0] & 7u) * 128;
    options.body_limit = ((data[0] >> 3) & 15u) * 16;
  }
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Requests one after another on the same connection.
  for (int i = 0; i < 8 && !wire.empty(); ++i) {
    auto outcome = lorvane::http::ReadRequestBytes(wire, options);
    FUZZ_CHECK(outcome.consumed <= wire.size());
    if (outcome.kind == lorvane::http::ReadOutcome::kRefused) {
      FUZZ_CHECK(outcome.status == 400 || outcome.status == 413 || outcome.status == 431 ||
                 outcome.status == 501);
      FUZZ_CHECK(!outcome.request);
      return 0;
    }
    if (outcome.kind == lorvane::http::ReadOutcome::kClosed) {
      FUZZ_CHECK(!outcome.request && outcome.status == 0);
      return 0;
    }
    FUZZ_CHECK(outcome.request);
    const auto& request = *outcome.request;
    Head head;
    ReadHead(wire, head);
    FUZZ_CHECK(head.size <= options.header_limit);
    FUZZ_CHECK(request.Version() == 10 || request.Version() == 11);
    if (request.Version() == 11) FUZZ_CHECK(head.hosts.size() == 1);
    FUZZ_CHECK(request.Body().size() <= options.body_limit);
    if (!head.codings.empty()) {
      // Chunked, and nothing else says how long the body is.
      FUZZ_CHECK(request.Version() == 11 && head.lengths.empty());
      FUZZ_CHECK(head.codings.size() == 1 && EqualsNoCase(head.codings[0], "chunked"));
      FUZZ_CHECK(outcome.consumed > head.size);
    } else if (!head.lengths.empty()) {
      // Repeated fields and comma lists are one length only when every
      // value is the same number (RFC 9110 8.6 lets a recipient take that).
      std::vector<std::size_t> values;
      for (auto field : head.lengths) {
        while (true) {
          auto comma = field.find(',');
          values.push_back(ToSize(Trim(field.substr(0, comma))));
          if (comma == std::string_view::npos) break;
          field.remove_prefix(comma + 1);
        }
      }
      std::size_t length = values[0];
      for (auto other : values) FUZZ_CHECK(other == length);
      FUZZ_CHECK(request.Body().size() == length);
      FUZZ_CHECK(outcome.consumed == head.size + length);
    } else {
      FUZZ_CHECK(request.Body().empty());
      FUZZ_CHECK(outcome.consumed == head.size);
    }
    wire.remove_prefix(outcome.consumed);
  }
  return 0;
}
