// Kept in a file of its own: the test program (talvu_update_test) compiles it again
// with TALVU_UPDATE_TEST_OVERRIDES and links that copy in place of this one, so the
// shipped program and every other target keep the build settings.
#include <cstdlib>

#include "platform/update/updater.hpp"

namespace talvu::update {

UpdaterSettings apply_environment(UpdaterSettings settings) {
#ifdef TALVU_UPDATE_TEST_OVERRIDES
  return apply_overrides(std::move(settings), std::getenv("TALVU_UPDATE_ENDPOINT"), std::getenv("TALVU_UPDATE_PUBKEY"));
#else
  // Whoever sets the environment must not choose the update server or the key its
  // updates are checked against: the shipped program keeps its build settings.
  return settings;
#endif
}

}  // namespace talvu::update
