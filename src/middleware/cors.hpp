#pragma once

#include "http/router.hpp"

namespace lorvane::middleware {

// Cross-origin headers for the browser front end; answers every preflight
// OPTIONS with 204 itself.
http::Middleware CORS();

}  // namespace lorvane::middleware
