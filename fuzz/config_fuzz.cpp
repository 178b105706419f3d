// The configuration readers: dotenv files and the database data source. What
// they accept is written back in a plain form and must read back the same.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/dotenv.hpp"
#include "db/dsn.hpp"
#include "fuzz_check.hpp"

namespace {

// These are the only characters the check below lets a parsed key hold.
bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

void CheckDotenv(std::string_view input) {
  auto pairs = lorvane::config::ParseDotenv(input);
  if (!pairs) {
    FUZZ_CHECK(!pairs.error().message.empty());
    return;
  }
  std::string file;
  for (const auto& [key, value] : *pairs) {
    FUZZ_CHECK(!key.empty());
    for (char c : key) FUZZ_CHECK(IsKeyChar(c));
    // Each pair is rewritten as KEY="value", escaping only backslash and quote. For example, a"b
    // becomes KEY="a\"b".
    file += key + "=\"";
    for (char c : value) {
      if (c == '\\' || c == '"') file += '\\';
      file += c;
    }
    file += "\"\n";
  }
  auto again = lorvane::config::ParseDotenv(file);
  FUZZ_CHECK(again);
  // The comparison covers the whole list, so order and repeated keys must match.
  FUZZ_CHECK(*again == *pairs);
}

// Every byte is escaped, letters included: "true" becomes "%74%72%75%65". Option values must
// therefore be percent-decoded by the reader.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A duration in its largest exact unit, so that the count is never larger
// than the one it was read from.
std::string Duration(std::chrono::milliseconds d) {
  auto count = d.count();
  // The non-zero guards keep 0 out of the hour and minute branches, so it comes out as "0s". For
  // example, 7,200,000 gives "2h", 90,000 gives "90s" and 1,500 gives "1500ms".
  if (count != 0 && count % 3'600'000 == 0) return std::to_string(count / 3'600'000) + "h";
  if (count != 0 && count % 60'000 == 0) return std::to_string(count / 60'000) + "m";
  if (count % 1000 == 0) return std::to_string(count / 1000) + "s";
  return std::to_string(count) + "ms";
}

void CheckDataSource(std::string_view input) {
  auto ds = lorvane::db::ParseDataSource(input);
  if (!ds) {
    FUZZ_CHECK(!ds.error().message.empty());
    return;
  }
  FUZZ_CHECK(!ds->nodes.empty());
  // The reader must accept only valid TCP ports.
  for (const auto& node : ds->nodes) FUZZ_CHECK(node.port >= 1 && node.port <= 65535);
  // wsrepSyncWait, when present, must lie between 0 and 15.
  FUZZ_CHECK(!ds->wsrep_sync_wait || (*ds->wsrep_sync_wait >= 0 && *ds->wsrep_sync_wait <= 15));
  // A user free of ':' keeps the user and password split unambiguous in the rewritten text.
  FUZZ_CHECK(ds->user.find(':') == std::string::npos);
  FUZZ_CHECK(ds->database.find('/') == std::string::npos && ds->database.find('?') == std::string::npos);
  FUZZ_CHECK(ds->read_timeout.count() >= 0 && ds->write_timeout.count() >= 0);
  FUZZ_CHECK(ds->max_statement_time.count() >= 0);
  // Both end up in a SET NAMES command.
  for (const std::string* name : {&ds->charset, &ds->collation}) {
    for (char c : *name)
      FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  }

  std::string text = ds->user;
  // The colon is written only with a non-empty password, so an empty password must read back
  // empty.
  if (!ds->password.empty()) text += ":" + ds->password;
  // The client library takes C strings: a NUL would cut a value short.
  for (const std::string* text : {&ds->user, &ds->password, &ds->database})
    FUZZ_CHECK(text->find('\0') == std::string::npos);
  text += "@tcp(";
  for (std::size_t i = 0; i < ds->nodes.size(); ++i) {
    const auto& node = ds->nodes[i];
    // Hosts are joined with commas below, so none may hold one.
    FUZZ_CHECK(node.host.find('\0') == std::string::npos && node.host.find(',') == std::string::npos);
    // Brackets for an IPv6 literal; a host holding "]" came without them.
    bool bracket = node.host.find(']') == std::string::npos &&
                   (node.host.find(':') != std::string::npos || node.host.front() == '[');
    if (i > 0) text += ",";
    text += (bracket ? "[" + node.host + "]" : node.host) + ":" + std::to_string(node.port);
  }
  text += ")/";
  text += ds->database;
  text += "?parseTime=" + PercentEncode(ds->parse_time ? "true" : "false");
  text += std::string("&loc=") + (ds->utc ? "UTC" : "Local");
  if (!ds->charset.empty()) text += "&charset=" + PercentEncode(ds->charset);
  if (!ds->collation.empty()) text += "&&collation=" + ds->collation;
  // readTimeout and maxStatementTime go in plain while writeTimeout is percent-encoded, so both
  // spellings of a duration get read.
  text += "&readTimeout=" + Duration(ds->read_timeout);
  text += "&writeTimeout=" + PercentEncode(Duration(ds->write_timeout));
  text += "&maxStatementTime=" + Duration(ds->max_statement_time);
  // The option is left out when unset, so absence must read back as unset.
  if (ds->wsrep_sync_wait) text += "&wsrepSyncWait=" + std::to_string(*ds->wsrep_sync_wait);

  auto again = lorvane::db::ParseDataSource(text);
  FUZZ_CHECK(again);
  // Every parsed field must come back unchanged from the rewritten text.
  FUZZ_CHECK(again->user == ds->user && again->password == ds->password);
  FUZZ_CHECK(again->nodes == ds->nodes && again->database == ds->database);
  FUZZ_CHECK(again->wsrep_sync_wait == ds->wsrep_sync_wait);
  FUZZ_CHECK(again->parse_time == ds->parse_time && again->utc == ds->utc);
  FUZZ_CHECK(again->charset == ds->charset && again->collation == ds->collation);
  FUZZ_CHECK(again->read_timeout == ds->read_timeout && again->write_timeout == ds->write_timeout);
  FUZZ_CHECK(again->max_statement_time == ds->max_statement_time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Both readers get the same bytes, and each checks its own result.
  CheckDotenv(input);
  CheckDataSource(input);
  return 0;
}
