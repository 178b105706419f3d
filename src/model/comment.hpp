#pragma once
// The body of a new comment or reply.

#include <string>

namespace lorvane::model {

struct CommentRequest {
  std::string Content;

  template <class B>
  void Bind(B& b) {
    b.Text("content", Content, "required");
  }
};

}  // namespace lorvane::model
