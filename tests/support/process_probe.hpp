#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace talvu::testing {

// True while the process runs; false once it is gone or has ended and waits to be
// reaped (an orphan's reaper may be slow, or absent in a container).
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may hold any byte.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace talvu::testing
