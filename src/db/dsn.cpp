/*
 * Parses the data source text into a DataSource, from left to right. ParseDataSource splits off
 * the credentials at the last "@tcp(" and hands the text inside the parentheses to ParseAddress,
 * which checks each comma-separated node with ParseOneAddress. It then takes the database name and
 * passes each &-separated parameter to ParseParam. Every helper writes into the same DataSource,
 * whose defaults stand for anything the text leaves out. The first failure returns an Error, and
 * the partly filled DataSource is dropped.
 */
#include "db/dsn.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

namespace lorvane::db {
namespace {

// Prefixes syntax errors with "invalid DSN: "; the unknown-parameter error in ParseParam is built
// without it.
Error Invalid(std::string_view why) { return Error{"invalid DSN: " + std::string(why)}; }

// The value of one hex digit in either case, or -1, which PercentDecode treats as malformed.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parameter values are URL-encoded (loc=Local is plain, but a client may
// encode any of them).
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // A '%' needs two more characters: with "%4" at the end, i + 2 equals the size and the value
      // is refused instead of read past the end.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // Two digits make one byte: "%2F" gives 2*16+15 = 47, a '/'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "0", or an integer and a unit: 500ms, 30s, 2m, 1h.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  if (text == "0") return std::chrono::milliseconds(0);
  std::int64_t count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars takes no leading '+' or space; "-5s" parses but fails count < 0, and a bare "s"
  // leaves end at the start.
  if (ec != std::errc() || end == text.data() || count < 0) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;  // far beyond any sensible limit, no overflow
  // The cap keeps the conversion to milliseconds in range: 2^40 hours is about 3.96e18 ms, below
  // the int64 maximum near 9.2e18.
  if (count > kLimit) return std::nullopt;
  // The unit must match exactly, so "30 s" or "30S" is refused.
  if (unit == "ms") return std::chrono::milliseconds(count);
  if (unit == "s") return std::chrono::seconds(count);
  if (unit == "m") return std::chrono::minutes(count);
  if (unit == "h") return std::chrono::hours(count);
  return std::nullopt;
}

// Character set and collation names end up inside a SET NAMES command, so
// only plain identifiers are accepted.
bool IsIdentifier(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Needs a non-empty addr, since front() is read; ParseAddress refuses empty entries first. A part
// left out keeps the Address default: ":3307" keeps the default host, "[::1]" the default port.
Result<Address> ParseOneAddress(std::string_view addr) {
  Address out;
  std::string_view host = addr;
  std::optional<std::string_view> port;
  if (addr.front() == '[') {  // [IPv6]:port
    auto close = addr.find(']');
    if (close == std::string_view::npos)
      return Invalid("unterminated IPv6 address in \"" + std::string(addr) + "\"");
    host = addr.substr(1, close - 1);
    std::string_view rest = addr.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Invalid("malformed address \"" + std::string(addr) + "\"");
      port = rest.substr(1);
    }
  } else if (auto colon = addr.rfind(':'); colon != std::string_view::npos) {
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  if (!host.empty()) out.host = std::string(host);
  if (port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The whole port must be digits in 1..65535: "33a" stops early, "0" and "70000" are out of
    // range, and an empty port after a trailing colon is refused.
    if (port->empty() || ec != std::errc() || end != port->data() + port->size() || value == 0 ||
        value > 65535) {
      return Invalid("invalid port \"" + std::string(*port) + "\"");
    }
    out.port = value;
  }
  return out;
}

// "host:port" or a comma-separated list of them (the nodes of a cluster).
Result<void> ParseAddress(std::string_view addr, DataSource& ds) {
  if (addr.empty()) return {};  // tcp() means the local default address
  std::vector<Address> nodes;
  const std::string_view list = addr;
  for (;;) {
    auto comma = addr.find(',');
    std::string_view one = addr.substr(0, comma);
    // Leading, trailing or doubled commas give an empty entry and fail the whole list.
    if (one.empty()) return Invalid("empty entry in the address list \"" + std::string(list) + "\"");
    auto parsed = ParseOneAddress(one);
    if (!parsed) return parsed.error();
    for (const Address& seen : nodes) {
      if (seen == *parsed) return Invalid("address \"" + std::string(one) + "\" listed twice");
    }
    nodes.push_back(std::move(*parsed));
    if (comma == std::string_view::npos) break;
    addr = addr.substr(comma + 1);
  }
  // The list replaces the single default node only once every entry has passed.
  ds.nodes = std::move(nodes);
  return {};
}

// Only the value is percent-decoded; the key is compared as written, case included. A key given
// twice keeps its last value.
Result<void> ParseParam(std::string_view pair, DataSource& ds) {
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return Invalid("parameter \"" + std::string(pair) + "\" has no value");
  std::string key(pair.substr(0, eq));
  auto decoded = PercentDecode(pair.substr(eq + 1));
  if (!decoded) return Invalid("malformed value for parameter \"" + key + "\"");
  const std::string& value = *decoded;
  auto bad_value = [&] { return Invalid("invalid value \"" + value + "\" for parameter \"" + key + "\""); };

  if (key == "parseTime") {
    auto b = ParseBoolText(value);
    if (!b) return bad_value();
    ds.parse_time = *b;
  } else if (key == "loc") {
    // Only the two zones whose wall-clock the program can compute itself.
    if (value == "Local") {
      ds.utc = false;
    } else if (value == "UTC") {
      ds.utc = true;
    } else {
      return Invalid("unsupported value \"" + value + "\" for parameter \"loc\" (use Local or UTC)");
    }
  } else if (key == "charset") {
    if (!IsIdentifier(value)) return bad_value();
    ds.charset = value;
  } else if (key == "collation") {
    if (!IsIdentifier(value)) return bad_value();
    ds.collation = value;
  } else if (key == "readTimeout" || key == "writeTimeout") {
    // The client library counts these in whole seconds.
    auto d = ParseDuration(value);
    // The duration must be whole seconds: "1500ms" is refused, while "2m" is 120000 ms and becomes
    // 120 s.
    if (!d || d->count() % 1000 != 0) return bad_value();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*d);
    (key == "readTimeout" ? ds.read_timeout : ds.write_timeout) = seconds;
  } else if (key == "maxStatementTime") {
    auto d = ParseDuration(value);
    if (!d) return bad_value();
    ds.max_statement_time = *d;
  } else if (key == "wsrepSyncWait") {
    // The server's bit mask: 1 reads, 2 updates and deletes, 4 inserts and
    // replaces, 8 SHOW.
    int mask = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mask);
    // from_chars may stop early, so end must reach the end of the text: "3x" is refused, as are ""
    // and "16".
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || mask < 0 || mask > 15) {
      return bad_value();
    }
    ds.wsrep_sync_wait = mask;
  } else {
    return Error{"unknown parameter \"" + key + "\""};
  }
  return {};
}

}  // namespace

std::optional<bool> ParseBoolText(std::string_view v) {
  // Only these exact spellings count; "yes" or "tRue" give nullopt, which ParseParam reports as a
  // bad value.
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

Result<DataSource> ParseDataSource(std::string_view text) {
  DataSource ds;
  // The client library takes C strings, where a NUL byte would quietly cut
  // the user, password, host or database short.
  if (text.find('\0') != std::string_view::npos) return Invalid("the text holds a NUL byte");
  // Credentials end at the last '@' that starts the address, so a password
  // may itself hold '@' and ':'.
  auto at = text.rfind("@tcp(");
  // The credentials may be empty; only the "@tcp(" marker is required.
  if (at == std::string_view::npos) return Invalid("expected user[:password]@tcp(host:port)/database");
  std::string_view credentials = text.substr(0, at);
  // The user ends at the first colon, so it cannot hold one; everything after it, colons included,
  // is the password. Without a colon the password stays empty.
  auto colon = credentials.find(':');
  ds.user = std::string(credentials.substr(0, colon));
  if (colon != std::string_view::npos) ds.password = std::string(credentials.substr(colon + 1));

  // 5 skips the length of "@tcp(".
  std::string_view rest = text.substr(at + 5);
  auto close = rest.find(')');
  // The first ')' closes the address, so none may appear inside it.
  if (close == std::string_view::npos) return Invalid("missing ')' after the address");
  if (auto r = ParseAddress(rest.substr(0, close), ds); !r) return r.error();

  rest = rest.substr(close + 1);
  if (rest.empty() || rest.front() != '/') return Invalid("missing the slash separating the database name");
  rest = rest.substr(1);
  auto question = rest.find('?');
  // The name runs to the first '?' or the end; it may be empty and is not percent-decoded.
  ds.database = std::string(rest.substr(0, question));
  if (ds.database.find('/') != std::string::npos) {
    return Invalid("malformed database name \"" + ds.database + "\"");
  }
  // Without '?' every parameter keeps its default.
  if (question == std::string_view::npos) return ds;

  std::string_view params = rest.substr(question + 1);
  while (!params.empty()) {
    auto amp = params.find('&');
    std::string_view pair = params.substr(0, amp);
    // Empty pairs, from "&&" or a trailing '&', are skipped instead of refused.
    if (!pair.empty()) {
      if (auto r = ParseParam(pair, ds); !r) return r.error();
    }
    if (amp == std::string_view::npos) break;
    params = params.substr(amp + 1);
  }
  return ds;
}

}  // namespace lorvane::db
