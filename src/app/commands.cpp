#include "app/commands.hpp"

#include "core/locale.hpp"
// Subsystem command registrations (one include per subsystem):
// @includes

namespace talvu::app {

CommandTable build_command_table() {
  CommandTable table;
  // One line per subsystem, in subsystem order:
  // @registrations
  register_locale_commands(table);
  return table;
}

}  // namespace talvu::app
