#pragma once
// The one JSON writer. Maps (boost::json::object) are written with their keys
// in ascending byte order at every depth; a Record keeps its declared field
// order. "<", ">", "&", U+2028 and U+2029 are escaped, invalid UTF-8 becomes
// U+FFFD, and nothing follows the document.

#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <vector>

namespace lorvane::json {

// An object whose fields keep the order in which they were added: the shape of
// records such as User and ErrorResponse. Record::Map() builds the other kind,
// a handler-made map that may hold records, whose keys are written sorted.
class Record {
 public:
  Record() = default;
  static Record Map();

  Record& Add(std::string key, boost::json::value value);
  Record& Add(std::string key, Record nested);
  Record& Add(std::string key, std::string_view text) {
    return Add(std::move(key), boost::json::value(text));
  }
  Record& Add(std::string key, const std::string& text) {
    return Add(std::move(key), std::string_view(text));
  }
  Record& Add(std::string key, const char* text) { return Add(std::move(key), std::string_view(text)); }

  struct Field {
    std::string key;
    boost::json::value value;
    std::shared_ptr<const Record> nested;  // set instead of value
  };
  const std::vector<Field>& Fields() const { return fields_; }
  bool Sorted() const { return sorted_; }

 private:
  std::vector<Field> fields_;
  bool sorted_ = false;
};

void Write(std::string& out, const boost::json::value& value);
void Write(std::string& out, const Record& record);
// Writes value as Write does, freeing each part once it is written and
// leaving null behind: the rows of a large list go as their text arrives, so
// the reply never holds the whole list both as values and as text.
void WriteAndFree(std::string& out, boost::json::value& value);
// Appends the quoted, escaped form of a text.
void WriteString(std::string& out, std::string_view text);

std::string ToString(const boost::json::value& value);
std::string ToString(const Record& record);

}  // namespace lorvane::json
