/*
 * Turns an error into its display text: a prefix chosen by kind, then the detail.
 */
#include "core/error.hpp"

namespace talvu {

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
  // Reached only if `kind_` matches no case; without a default, compilers can warn about an
  // unhandled kind.
  return detail_;
}

}  // namespace talvu
