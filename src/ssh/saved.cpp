#include "ssh/saved.hpp"

namespace talvu::ssh {

// FIXME: the saved records come once the database's statement layer is in.
void register_saved_commands(CommandTable&) {}

}  // namespace talvu::ssh
