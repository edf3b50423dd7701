#pragma once

// Reading typed values out of JSON with the reader messages the page is promised:
// "invalid type: null, expected a string", "missing field `x`",
// "invalid value: integer `300`, expected u8", and so on.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace talvu {

// How a JSON value is described when it is not what was expected.
std::string describe_unexpected(const json& j);
std::string invalid_type(const json& j, std::string_view expected);

template <class T>
struct JsonReader;  // static Result<T> read(const json&); static std::string expected();

template <class T>
Result<T> read_json(const json& j) {
  return JsonReader<T>::read(j);
}

template <>
struct JsonReader<std::string> {
  static std::string expected() { return "a string"; }
  static Result<std::string> read(const json& j) {
    if (!j.is_string()) return err(invalid_type(j, expected()));
    return j.get<std::string>();
  }
};

template <>
struct JsonReader<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> read(const json& j) {
    if (!j.is_boolean()) return err(invalid_type(j, expected()));
    return j.get<bool>();
  }
};

template <class T>
constexpr const char* integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <std::integral T>
  requires(!std::is_same_v<T, bool>)
struct JsonReader<T> {
  static std::string expected() { return integer_name<T>(); }
  static Result<T> read(const json& j) {
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return err("invalid value: integer `" + std::to_string(v) + "`, expected " + expected());
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return err("invalid value: integer `" + std::to_string(v) + "`, expected " + expected());
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return err("invalid value: integer `" + std::to_string(v) + "`, expected " + expected());
      }
      return static_cast<T>(v);
    }
    return err(invalid_type(j, expected()));
  }
};

template <std::floating_point T>
struct JsonReader<T> {
  static std::string expected() { return std::is_same_v<T, float> ? "f32" : "f64"; }
  static Result<T> read(const json& j) {
    if (!j.is_number()) return err(invalid_type(j, expected()));
    return static_cast<T>(j.get<double>());
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> read(const json& j) {
    if (!j.is_array()) return err(invalid_type(j, expected()));
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& item : j) out.push_back(TRY(JsonReader<T>::read(item)));
    return out;
  }
};

template <class T>
struct JsonReader<std::map<std::string, T>> {
  static std::string expected() { return "a map"; }
  static Result<std::map<std::string, T>> read(const json& j) {
    if (!j.is_object()) return err(invalid_type(j, expected()));
    std::map<std::string, T> out;
    for (const auto& [k, v] : j.items()) out.emplace(k, TRY(JsonReader<T>::read(v)));
    return out;
  }
};

// An optional value inside a record: absent or null gives nothing.
template <class T>
struct JsonReader<std::optional<T>> {
  static std::string expected() { return JsonReader<T>::expected(); }
  static Result<std::optional<T>> read(const json& j) {
    if (j.is_null()) return std::optional<T>{};
    return std::optional<T>{TRY(JsonReader<T>::read(j))};
  }
};

template <>
struct JsonReader<json> {
  static std::string expected() { return "any value"; }
  static Result<json> read(const json& j) { return j; }
};

template <class>
inline constexpr bool is_optional_v = false;
template <class U>
inline constexpr bool is_optional_v<std::optional<U>> = true;

// Reads a record given either as an object of its fields or as an array of its
// fields in declaration order. Unknown object keys are ignored.
class RecordReader {
 public:
  static Result<RecordReader> open(const json& j, std::string_view name, std::initializer_list<std::string_view> fields);

  // Field i of the declaration list; required unless T is std::optional.
  template <class T>
  Result<T> field(std::size_t i) const {
    const json* v = lookup(i);
    if (!v) {
      if constexpr (is_optional_v<T>) return T{};
      if (array_) return err(invalid_length());
      return err("missing field `" + std::string(fields_[i]) + "`");
    }
    return JsonReader<T>::read(*v);
  }

 private:
  const json* lookup(std::size_t i) const;
  std::string invalid_length() const;

  const json* j_ = nullptr;
  bool array_ = false;
  std::string name_;
  std::vector<std::string_view> fields_;
};

}  // namespace talvu
