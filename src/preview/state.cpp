/*
 * Creates an empty dev-server registry for its callers to share.
 */
#include "preview/state.hpp"

namespace talvu::preview {

std::shared_ptr<ServerManager> new_server_state() { return std::make_shared<ServerManager>(); }

}  // namespace talvu::preview
