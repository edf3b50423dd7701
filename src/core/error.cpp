#include "core/error.hpp"

#include <cstring>

namespace talvu {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

TalvuError TalvuError::io(int errnum) { return {Kind::Io, os_error_text(errnum)}; }

std::string TalvuError::to_string() const {
  switch (kind_) {
    case Kind::Database: return "Database error: " + detail_;
    case Kind::Io: return "IO error: " + detail_;
    case Kind::LockPoisoned: return "Lock poisoned";
    case Kind::NotFound: return "Not found: " + detail_;
    case Kind::Watcher: return "Watcher error: " + detail_;
    case Kind::Ssh: return "SSH error: " + detail_;
    case Kind::Sftp: return "SFTP error: " + detail_;
    case Kind::ConnectionNotFound: return "Connection not found: " + detail_;
    case Kind::Other: return detail_;
  }
  return detail_;
}

}  // namespace talvu
