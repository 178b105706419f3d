#pragma once
// The database failures that callers act on, told apart by Error::code, which
// holds the server's or the client library's error number.

#include "utils/result.hpp"

namespace lorvane::db {

inline constexpr int kDuplicateKey = 1062;  // a unique key already holds the value
inline constexpr int kDeadlock = 1213;      // the server rolled the whole transaction back
inline constexpr int kServerGone = 2006;    // the server closed the connection
inline constexpr int kServerLost = 2013;    // the connection broke during a statement

inline bool IsDuplicateKey(const Error& error) { return error.code == kDuplicateKey; }
inline bool IsDeadlock(const Error& error) { return error.code == kDeadlock; }

// The connection is gone or its state is unknown (server gone or lost, the
// connection killed, the server shutting down, the protocol out of step). A
// statement that failed so may or may not have run; the connection is dropped.
bool IsConnectionLost(int code);
inline bool IsConnectionLost(const Error& error) { return IsConnectionLost(error.code); }

}  // namespace lorvane::db
