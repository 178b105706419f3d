/*
 * Ties the error numbers named in the header to the client library's own constants, checked at
 * compile time, and sorts client error numbers into connection loss and the kinds of Error.
 */
#include "db/errors.hpp"

#include <errmsg.h>
#include <mysqld_error.h>

namespace lorvane::db {

static_assert(kDuplicateKey == ER_DUP_ENTRY);
static_assert(kDeadlock == ER_LOCK_DEADLOCK);
static_assert(kServerGone == CR_SERVER_GONE_ERROR);
static_assert(kServerLost == CR_SERVER_LOST);
static_assert(kNodeNotReady == ER_UNKNOWN_COM_ERROR);

// Sorts by number alone: client-side codes and the server's shutdown and killed codes all count as
// loss.
bool IsConnectionLost(int code) {
  switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case kServerGone:
    case kServerLost:
    case CR_COMMANDS_OUT_OF_SYNC:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
      return true;
    default:
      return false;
  }
}

Error ClientError(std::string message, int code) {
  return Error{std::move(message), code, IsUnavailable(code) ? ErrorKind::Unavailable : ErrorKind::Internal};
}

// Always Unavailable, whatever the code, unlike ClientError.
Error ConnectError(std::string message, int code) {
  return Error{std::move(message), code, ErrorKind::Unavailable};
}

}  // namespace lorvane::db
