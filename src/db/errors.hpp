#pragma once
// The database failures that callers act on, told apart by Error::code, which
// holds the server's or the client library's error number. A lost or refused
// connection also has the kind Unavailable, so that it keeps that kind through
// every wrap() up to the handler.

#include <string>

#include "utils/result.hpp"

namespace lorvane::db {

inline constexpr int kDuplicateKey = 1062;  // a unique key already holds the value
inline constexpr int kDeadlock = 1213;      // the server rolled the whole transaction back
inline constexpr int kServerGone = 2006;    // the server closed the connection
inline constexpr int kServerLost = 2013;    // the connection broke during a statement
// A Galera node that is not part of the primary component or not synced:
// "WSREP has not yet prepared node for application use". It runs nothing.
inline constexpr int kNodeNotReady = 1047;

inline bool IsDuplicateKey(const Error& error) { return error.code == kDuplicateKey; }
inline bool IsDeadlock(const Error& error) { return error.code == kDeadlock; }

// The connection is gone or its state is unknown (server gone or lost, the
// connection killed, the server shutting down, the protocol out of step). A
// statement that failed so may or may not have run; the connection is dropped.
bool IsConnectionLost(int code);
inline bool IsConnectionLost(const Error& error) { return IsConnectionLost(error.code); }

// The connection cannot serve: lost, or its node is not ready. Either way it
// is dropped and the error is of kind Unavailable.
inline bool IsUnavailable(int code) { return IsConnectionLost(code) || code == kNodeNotReady; }
inline bool IsUnavailable(const Error& error) { return IsUnavailable(error.code); }

// The error of a failed client library call: its text and number, of kind
// Unavailable when the connection is lost or its node not ready, Internal
// otherwise.
Error ClientError(std::string message, int code);
// A connection that could not be opened (refused, unreachable, the server
// shutting down, the login refused): the database is unavailable.
Error ConnectError(std::string message, int code);

}  // namespace lorvane::db
