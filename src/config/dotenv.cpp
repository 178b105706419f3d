/*
 * Parses dotenv text into name/value pairs in file order and loads a file's pairs into the process
 * environment. ParseDotenv reads the text line by line. It skips blank and "#" lines, drops a
 * leading "export ", splits at the first separator, checks the name, then reads either a quoted
 * value that may run over several lines or an unquoted one. Any malformed line fails the whole
 * parse with its line number. LoadDotenv reads the file, parses it and sets each pair without
 * overwriting.
 */
#include "config/dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "utils/strings.hpp"

namespace lorvane::config {

namespace {

// Lines may end in CRLF; the CR counts as a blank.
constexpr std::string_view kBlanks = " \t\r";

bool IsSpace(char c) { return kBlanks.find(c) != std::string_view::npos; }

std::string_view Trim(std::string_view s) { return lorvane::Trim(s, kBlanks); }

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

}  // namespace

Result<EnvPairs> ParseDotenv(std::string_view text) {
  EnvPairs pairs;
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    ++line_no;
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, 7) == "export ") line = Trim(line.substr(7));

    // The first of '=' or ':' splits the line, so "A:B=C" gives name "A" and value "B=C".
    std::size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) return Error{"line " + std::to_string(line_no) + ": no separator"};
    std::string_view key = Trim(line.substr(0, sep));
    if (key.empty()) return Error{"line " + std::to_string(line_no) + ": empty name"};
    for (char c : key) {
      if (!IsKeyChar(c)) return Error{"line " + std::to_string(line_no) + ": bad name"};
    }

    // The value runs from after the separator; a quoted value may span lines.
    std::size_t value_start = (line.data() - text.data()) + sep + 1;
    while (value_start < text.size() && IsSpace(text[value_start])) ++value_start;
    std::string value;
    // The quote is looked up in the whole text, not the trimmed line, because a quoted value may
    // continue past this line's end.
    char quote = value_start < text.size() ? text[value_start] : '\0';
    if (quote == '"' || quote == '\'') {
      std::size_t i = value_start + 1;
      bool closed = false;
      for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == quote) {
          closed = true;
          break;
        }
        // Backslash escapes work only inside double quotes. An escaped quote, as in "a\"b", is
        // kept and does not close the value.
        if (quote == '"' && c == '\\' && i + 1 < text.size()) {
          char n = text[++i];
          switch (n) {
            case 'n':
              value += '\n';
              break;
            case 'r':
              value += '\r';
              break;
            case 't':
              value += '\t';
              break;
            default:
              value += n;
          }
          continue;
        }
        // Newlines inside the value advance line_no, so later errors name the right line.
        if (c == '\n') ++line_no;
        value += c;
      }
      if (!closed) return Error{"line " + std::to_string(line_no) + ": unterminated quoted value"};
      // Only a comment may follow the closing quote.
      std::size_t rest_end = text.find('\n', i + 1);
      if (rest_end == std::string_view::npos) rest_end = text.size();
      std::string_view rest = Trim(text.substr(i + 1, rest_end - i - 1));
      if (!rest.empty() && rest.front() != '#')
        return Error{"line " + std::to_string(line_no) + ": text after quote"};
      // Resumes after the line holding the closing quote, skipping every line the value used.
      pos = rest_end + 1;
    } else {
      std::string_view raw = line.substr(sep + 1);
      // An unquoted value ends at a " #" comment.
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // '#' starts a comment only at the value's start or after a blank: "a#b" stays whole, "a
        // #b" gives "a".
        if (raw[i] == '#' && (i == 0 || IsSpace(raw[i - 1]))) {
          raw = raw.substr(0, i);
          break;
        }
      }
      value = std::string(Trim(raw));
    }
    pairs.emplace_back(std::string(key), std::move(value));
  }
  return pairs;
}

void LoadDotenv(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  std::ostringstream text;
  text << file.rdbuf();
  // A read that stopped before end of file sets nothing.
  if (!file.good() && !file.eof()) return;
  auto pairs = ParseDotenv(text.str());
  if (!pairs) return;
  // With overwrite off, a name repeated in the file keeps its first value.
  for (const auto& [name, value] : *pairs) {
    // overwrite = 0: a variable already in the environment wins, even empty.
    ::setenv(name.c_str(), value.c_str(), 0);
  }
}

}  // namespace lorvane::config
