#pragma once
// Errors are values: an operation returns its value or an Error whose text a
// client may see. Exceptions are reserved for bugs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lorvane {

struct Error {
  std::string message;
  // What kind of failure this is, for callers that act on it: the database's
  // own error number (1062 duplicate key, 1213 deadlock, ...), a negative code
  // of the program's own (see db/errors.hpp, utils/context.hpp), or 0.
  int code = 0;
};

// Program codes for what a client did wrong, so that the handler can answer
// with 400 or 404 rather than 500 (-1 is the cancelled request's).
inline constexpr int kInvalidInputCode = -2;
inline constexpr int kNotFoundCode = -3;

inline Error InvalidInput(std::string message) { return Error{std::move(message), kInvalidInputCode}; }
inline Error NotFound(std::string message) { return Error{std::move(message), kNotFoundCode}; }

// wrap("failed to query tools", err) gives "failed to query tools: <cause>",
// keeping the cause's code.
inline Error wrap(std::string_view what, const Error& cause) {
  std::string text(what);
  text += ": ";
  text += cause.message;
  return Error{std::move(text), cause.code};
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
