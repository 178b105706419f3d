#pragma once
// Writes a reply's JSON straight into its body, for the render functions of
// the handlers: no JSON value is built in between. The wire's rules hold as
// for json::Write: a map's keys in ascending byte order (the render function
// gives them in that order; debug builds check it), a record's fields in
// declared order, the same escaping of texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::json {

class Out {
 public:
  explicit Out(std::string& out) : out_(out) {}

  // An object whose keys the caller gives in ascending byte order.
  Out& BeginMap();
  // An object whose fields keep the order given (ErrorResponse, User).
  Out& BeginRecord();
  Out& End();  // of a map or a record
  Out& BeginArray();
  Out& EndArray();

  Out& Key(std::string_view key);
  Out& String(std::string_view text);
  Out& Int(std::int64_t number);
  Out& Double(double number);
  Out& Bool(bool value);
  Out& Null();
  // Text that is already JSON (a nested document written elsewhere).
  Out& Raw(std::string_view json);

  // Key(key) followed by the value.
  Out& Field(std::string_view key, std::string_view text) { return Key(key).String(text); }
  Out& Field(std::string_view key, const char* text) { return Key(key).String(text); }
  Out& Field(std::string_view key, const std::string& text) { return Key(key).String(text); }
  Out& Field(std::string_view key, std::int64_t number) { return Key(key).Int(number); }
  Out& Field(std::string_view key, int number) { return Key(key).Int(number); }
  Out& Field(std::string_view key, bool value) { return Key(key).Bool(value); }
  // A list of texts, or null when absent is what the wire shows for none.
  Out& Texts(const std::vector<std::string>& texts);
  Out& TextsOrNull(const std::vector<std::string>& texts) { return texts.empty() ? Null() : Texts(texts); }

 private:
  struct Level {
    bool map = false;   // keys must ascend
    bool first = true;  // no member written yet
    std::string last;   // the previous key of a map (debug builds)
  };
  void BeforeValue();

  std::string& out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

}  // namespace lorvane::json
