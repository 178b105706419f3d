#pragma once
// What every handler answers a failed operation with.

#include "response/response.hpp"

namespace lorvane::handler {

using response::Fail;

}  // namespace lorvane::handler
