/*
 * Decides from two environment variables whether secret store tests may run, and supplies the
 * message for those that are skipped.
 */
#include "secret_store_env.hpp"

#include <cstdlib>
#include <cstring>

namespace talvu::testing {

bool in_private_keyring() {
  const char* flag = std::getenv("TALVU_KEYRING_SESSION");
  return flag && std::strcmp(flag, "1") == 0 && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

const char* private_keyring_hint() {
  return "needs the private keyring: run under tests/db/run_with_keyring.sh (ctest does)";
}

}  // namespace talvu::testing
