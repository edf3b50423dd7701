#pragma once

#include <string>

namespace talvu::sys {

// The system's message for an error number: "No such file or directory".
std::string error_message(int errnum);

// The message and the number: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace talvu::sys
