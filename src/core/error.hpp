#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace talvu {

// The one error type of the database, files and git, and SSH commands. What reaches
// the page is only its display text.
class TalvuError {
 public:
  enum class Kind { Database, Io, LockPoisoned, NotFound, Watcher, Ssh, Sftp, ConnectionNotFound, Other };

  static TalvuError database(std::string message) { return {Kind::Database, std::move(message)}; }
  // An input/output error with its message; one with an error number is made by
  // sys::io_error, which adds the system's text for it.
  static TalvuError io_message(std::string message) { return {Kind::Io, std::move(message)}; }
  static TalvuError lock_poisoned() { return {Kind::LockPoisoned, {}}; }
  static TalvuError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static TalvuError watcher(std::string text) { return {Kind::Watcher, std::move(text)}; }
  static TalvuError ssh(std::string text) { return {Kind::Ssh, std::move(text)}; }
  static TalvuError sftp(std::string text) { return {Kind::Sftp, std::move(text)}; }
  static TalvuError connection_not_found(std::string id) { return {Kind::ConnectionNotFound, std::move(id)}; }
  static TalvuError other(std::string text) { return {Kind::Other, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string to_string() const;

 private:
  TalvuError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The JSON form is always the display text, never an object.
inline void to_json(Json& j, const TalvuError& e) { j = e.to_string(); }
inline void to_json(json& j, const TalvuError& e) { j = e.to_string(); }

template <class T>
using TalvuResult = Result<T, TalvuError>;

}  // namespace talvu
