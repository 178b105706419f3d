#pragma once
// Values the catalogue operations of all three kinds share: a page of a list
// and a stored submission.

#include <cstdint>
#include <string>

namespace lorvane::model {

// A page read by row offset: skip offset rows, give at most limit. Parsed
// once from the query; a negative number reaches the repository, which
// refuses it.
struct Page {
  std::int64_t offset = 0;
  std::int64_t limit = 0;
};

// A submission stored as "pending".
struct Submission {
  std::int64_t id = 0;
  std::string submitTime;  // the server's local time, YYYY-MM-DD HH:MM:SS
  std::string submitter;   // the submitter's user name; "" when it cannot be read
};

}  // namespace lorvane::model
