#include "platform/system/error.hpp"

#include <cstring>

namespace talvu::sys {

std::string error_message(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf; unlike
  // strerror it is safe to call from any thread.
  return strerror_r(errnum, buf, sizeof buf);
}

std::string os_error_text(int errnum) { return error_message(errnum) + " (os error " + std::to_string(errnum) + ")"; }

TalvuError io_error(int errnum) { return TalvuError::io_message(os_error_text(errnum)); }

}  // namespace talvu::sys
