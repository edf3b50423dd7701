#pragma once

#include <memory>

namespace talvu {

namespace terminal { class TerminalState; }
namespace db { class DbState; }
namespace filesystem { class WatcherState; }
namespace academy { class AcademyState; }
namespace preview { class PreviewState; class ServerManager; }
namespace ssh { class SshManager; class SshTerminalState; class PortForwardState; }
namespace chat { class ChatStateInner; }

// The ten shared state objects, created once at start-up in this order and kept for
// the life of the process. A slot stays empty until its subsystem is built into the
// program; commands only ever see filled slots.
struct AppState {
  std::shared_ptr<terminal::TerminalState> terminals;
  std::shared_ptr<db::DbState> db;
  std::shared_ptr<filesystem::WatcherState> watcher;
  std::shared_ptr<academy::AcademyState> academy;
  std::shared_ptr<preview::PreviewState> preview;
  std::shared_ptr<preview::ServerManager> servers;
  std::shared_ptr<ssh::SshManager> ssh;
  std::shared_ptr<ssh::SshTerminalState> ssh_terminals;
  std::shared_ptr<ssh::PortForwardState> port_forwards;
  std::shared_ptr<chat::ChatStateInner> chat;
};

}  // namespace talvu
