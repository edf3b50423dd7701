/*
 * Builds the program's one command table by passing it through each subsystem's registration
 * function in turn and returning it by value.
 */
#include "app/commands.hpp"

#include "core/locale.hpp"
// Subsystem command registrations (one include per subsystem):
// @includes
#include "academy/manager.hpp"
#include "chat/commands.hpp"
#include "db/commands.hpp"
#include "detect/detect.hpp"
#include "devserver/manager.hpp"
#include "filesystem/commands.hpp"
#include "git/commands.hpp"
#include "preview/view.hpp"
#include "ssh/commands.hpp"
#include "terminal/commands.hpp"

namespace talvu::app {

CommandTable build_command_table() {
  CommandTable table;
  // One line per subsystem, in subsystem order:
  // @registrations
  db::register_commands(table);
  terminal::register_commands(table);
  chat::register_commands(table);
  detect::register_commands(table);
  filesystem::register_commands(table);
  git::register_commands(table);
  ssh::register_commands(table);
  preview::register_view_commands(table);
  devserver::register_server_commands(table);
  academy::register_commands(table);
  // Called without a subsystem namespace because it comes from core/locale.hpp; like the others it
  // must run before the table is returned, since the caller checks that result for completeness.
  register_locale_commands(table);
  return table;
}

}  // namespace talvu::app
