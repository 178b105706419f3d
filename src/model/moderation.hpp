#pragma once
// The request records of the review and of the submitter's status change.

#include <string>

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

}  // namespace lorvane::model
