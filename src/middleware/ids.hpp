#pragma once

#include "http/router.hpp"

namespace lorvane::middleware {

// For the routes that write: every item or comment id of the path must be one
// integer (an optional sign, leading zeros allowed, within 64 bits) and is
// handed on in plain decimal, so every statement of the request binds the
// same value. Otherwise 400 "Invalid resource ID" and nothing runs: the
// database would read "2.6" as 3 in an INSERT but match nothing with it in a
// WHERE, and a counter would move without its row.
http::Middleware WriteIDs();

}  // namespace lorvane::middleware
