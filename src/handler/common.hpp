#pragma once
// What every handler answers a failed operation with.

#include "response/response.hpp"

namespace lorvane::handler {

using response::Fail;

// A body that could not be bound to its request record.
inline Error InvalidRequest() { return InvalidInput("Invalid request data"); }

}  // namespace lorvane::handler
