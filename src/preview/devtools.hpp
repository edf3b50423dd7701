#pragma once

// The developer-tools bridge: a WebSocket server on 127.0.0.1 at a port the system
// picks, for the agent injected into every page of the preview web view. Each text
// message an agent sends (a console call, a finished request, a page script's
// answer) becomes one event for the page.
//
// Only agents that present this run's random token as the request path are
// accepted, so other local programs and web pages open in a browser cannot feed
// the page; an opening handshake that does not finish in time and a message above
// the size limit end their connection only.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/json_limits.hpp"
#include "core/result.hpp"

namespace talvu::preview {

// What the bridge makes of one text message from an agent.
struct AgentMessage {
  enum class Kind {
    Drop,                   // not understood: no event
    Emit,                   // emit `event` with `payload`
    ScreenshotExportFailed  // the page could not export its own drawing; capture the view natively
  };
  Kind kind = Kind::Drop;
  std::string event;
  Json payload;
};

// Deeper JSON than this is dropped: writing it back out for the page recurses once
// per level.
inline constexpr int kMaxMessageDepth = kMaxJsonDepth;

// Who sent a message. The agent in the page's own script world relays what the page
// does (console calls and requests); the page can imitate those, and they are only
// a record of its own doing. The answers of the page scripts come only from the
// tools' channel, which runs in a script world of its own that the page cannot
// reach; each kind is dropped on the other's connection.
enum class AgentRole { Page, Tools };

AgentMessage read_agent_message(std::string_view text, AgentRole role);

// True for "data:image/png;base64," followed by base64 text: the only screenshot
// answer the page is given.
bool is_png_data_url(std::string_view text);

struct BridgeOptions {
  std::chrono::milliseconds handshake_timeout{5000};
  // Full-page screenshots travel as data URLs, so the limit is generous.
  std::size_t max_message_bytes = 64u * 1024u * 1024u;
  // Called on the bridge's thread when a page reports that its screenshot could not
  // be exported; the view's owner answers "preview://screenshot-result" itself.
  std::function<void()> on_screenshot_export_failed;
};

class DevToolsBridge {
 public:
  // Binds 127.0.0.1:0 and starts the bridge's thread. Errors: "bind failed: " or
  // "local_addr: " followed by the system's text.
  static Result<std::shared_ptr<DevToolsBridge>> start(std::shared_ptr<EventSink> sink, BridgeOptions options = {});

  // Releasing a bridge that was not stopped asks its thread to stop and does not
  // wait for it.
  ~DevToolsBridge();
  DevToolsBridge(const DevToolsBridge&) = delete;
  DevToolsBridge& operator=(const DevToolsBridge&) = delete;

  // Closes the listener and every connection and waits for the bridge's thread.
  void stop();

  std::uint16_t port() const { return port_; }
  // The per-run secrets an agent presents as its request path ("/" + token): one
  // for the page's agent, one for the tools' channel.
  const std::string& token() const { return token_; }
  const std::string& tools_token() const { return tools_token_; }

  struct Core;

 private:
  DevToolsBridge() = default;
  void request_shutdown();

  std::shared_ptr<Core> core_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::string tools_token_;
};

}  // namespace talvu::preview
