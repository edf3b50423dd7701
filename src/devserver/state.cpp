/*
 * Creates the empty dev-server registry, already behind its lock, for shared ownership.
 */
#include "devserver/state.hpp"

namespace talvu::devserver {

std::shared_ptr<ServerManager> new_server_state() { return std::make_shared<ServerManager>(); }

}  // namespace talvu::devserver
