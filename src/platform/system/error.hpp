#pragma once

#include <string>

#include "core/error.hpp"

namespace talvu::sys {

// The system's message for an error number: "No such file or directory".
std::string error_message(int errnum);

// The message and the number: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

// An input/output error for the page: "IO error: " and the text above.
TalvuError io_error(int errnum);

}  // namespace talvu::sys
