#pragma once
// The request records of the review and of the submitter's status change,
// and the entries of the review queue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kind/kind.hpp"
#include "utils/date_time.hpp"

namespace lorvane::model {

// Query values, JSON keys and form fields share these names; binding
// requires none of them (the handler checks the action itself).
struct ReviewRequest {
  std::string Action;
  std::string ResourceType;
  std::string RejectReason;

  template <class B>
  void Bind(B& b) {
    b.Text("action", Action);
    b.Text("resourceType", ResourceType);
    b.Text("reject_reason", RejectReason);
  }
};

struct StatusChangeRequest {
  std::string Action;
  std::string State;  // accepted and not used

  template <class B>
  void Bind(B& b) {
    b.Text("action", Action, "required");
    b.Text("state", State);
  }
};

// An entry of the review queue. Every kind reads the same facts; the fields
// a kind does not show stay empty, and a NULL text is "".
struct QueueEntry {
  const kind::Kind* kind = nullptr;
  std::int64_t id = 0;
  std::string name;
  std::string link;
  std::string description;
  std::string category;
  std::string github;
  std::string status;
  DateTime created;
  std::optional<DateTime> audited;
  std::string rejectReason;
  std::string uploader;
  std::vector<std::string> tags;  // none: null on the wire
};

// One page of the queue. Comments are not moderated: their page is the empty
// list ([] on the wire), where a page without entries is otherwise null.
struct PendingPage {
  std::int64_t cursor = 0;  // the offset used
  std::vector<QueueEntry> entries;
  bool emptyList = false;
};

// The queue's window: the offset and limit as the handler computed them.
struct PageWindow {
  std::int64_t offset = 0;
  std::int64_t limit = 10;
};

// A new status for an item; an empty reason keeps the stored one.
struct StatusUpdate {
  std::string_view itemId;  // as sent in the path; the database converts it
  std::string_view status;
  std::string_view reason;
};

}  // namespace lorvane::model
