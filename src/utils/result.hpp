#pragma once
// Errors are values: an operation returns its value or an Error. An error has
// a kind, which alone decides the reply's status (response/response.hpp), the
// text a client may see, and its cause for the log. Exceptions are reserved
// for bugs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lorvane {

// What went wrong, as far as a caller acts on it.
enum class ErrorKind {
  InvalidInput,  // the request itself is wrong
  Unauthorized,  // no valid credentials
  Forbidden,     // credentials, but not for this item
  NotFound,      // the item does not exist
  Conflict,      // the item exists already
  Unavailable,   // the database is lost or refused the connection
  Internal,      // everything else
};

struct Error {
  Error() = default;
  Error(std::string message, int code = 0, ErrorKind kind = ErrorKind::Internal, std::string cause = {})
      : message(std::move(message)), code(code), kind(kind), cause(std::move(cause)) {}

  // The text a client may see.
  std::string message;
  // The database's own error number (1062 duplicate key, 1213 deadlock, ...),
  // a negative code of the program's own (db/errors.hpp, utils/context.hpp),
  // or 0; for callers that act on one particular failure.
  int code = 0;
  ErrorKind kind = ErrorKind::Internal;
  // What the log should say beyond the message; empty when the message says
  // it all.
  std::string cause;
};

inline Error InvalidInput(std::string message) {
  return Error{std::move(message), 0, ErrorKind::InvalidInput};
}
inline Error Unauthorized(std::string message) {
  return Error{std::move(message), 0, ErrorKind::Unauthorized};
}
inline Error Forbidden(std::string message) { return Error{std::move(message), 0, ErrorKind::Forbidden}; }
inline Error NotFound(std::string message) { return Error{std::move(message), 0, ErrorKind::NotFound}; }
inline Error Conflict(std::string message) { return Error{std::move(message), 0, ErrorKind::Conflict}; }

// The same error as another kind, for an operation that reports a cause of
// one kind as a failure of another (a look-up failure that refuses a login).
inline Error AsKind(ErrorKind kind, Error error) {
  error.kind = kind;
  return error;
}

// wrap("failed to query tools", err) gives "failed to query tools: <cause>",
// keeping the cause's code and kind.
inline Error wrap(std::string_view what, const Error& cause) {
  std::string text(what);
  text += ": ";
  text += cause.message;
  return Error{std::move(text), cause.code, cause.kind, cause.cause};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace lorvane
