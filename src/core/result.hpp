#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace talvu {

// Wraps an error value so that `Result<T, E>` can be built from it unambiguously,
// even when T and E are the same type.
template <class E>
struct Err {
  E value;
};
template <class E>
Err(E) -> Err<E>;

inline Err<std::string> err(std::string text) { return Err<std::string>{std::move(text)}; }

struct Unit {};

// Errors are values: a command returns either its value or its error, never throws
// across a command boundary. Used with TRY() below to pass errors up.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result() requires std::is_same_v<T, Unit> : data_(std::in_place_index<0>, Unit{}) {}
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class U>
    requires std::is_constructible_v<E, U>
  Result(Err<U> e) : data_(std::in_place_index<1>, E(std::move(e.value))) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Returns the value or the given fallback; the error is discarded.
  T value_or(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

 private:
  std::variant<T, E> data_;
};

template <class E = std::string>
using Status = Result<Unit, E>;

}  // namespace talvu

// Evaluates a Result-returning expression; on error returns that error from the
// enclosing function (which must return a Result with a compatible error type),
// otherwise yields the value.
#define TRY(expr)                                                \
  ({                                                             \
    auto _talvu_try = (expr);                                    \
    if (!_talvu_try.ok())                                        \
      return ::talvu::Err{std::move(_talvu_try).error()};        \
    std::move(_talvu_try).value();                               \
  })
