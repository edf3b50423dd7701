#pragma once

// The updater add-on's state and operations, apart from the shell so that they can
// be driven without a display. The page checks, downloads (with progress events),
// and installs; the offer found by the last check and the bytes of the last
// download are kept here between those calls.
//
// Progress goes out as the event "updater://progress" with the payload
//   {"channel": <the channel id the page passed>, "event": "Started" | "Progress" | "Finished",
//    "data": {"contentLength": n | null} | {"chunkLength": n} | {}}

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/command.hpp"
#include "core/event_sink.hpp"
#include "platform/update/updater.hpp"

namespace talvu::update {

inline constexpr const char* kProgressEvent = "updater://progress";

// The payload of one progress event.
Json progress_payload(std::uint64_t channel, const DownloadEvent& event);

class UpdaterService {
 public:
  UpdaterService(UpdaterSettings settings, std::shared_ptr<EventSink> events);

  // null, or {"version", "currentVersion", "date", "body"} of a strictly newer update.
  Reply check();
  // Downloads the update the last check offered. Args: {"channel": n} (optional;
  // without it no progress is sent).
  Reply download(const json& args);
  // Verifies the downloaded bytes against the configured key and replaces the
  // executable; refuses, replacing nothing, when the signature does not verify.
  Reply install(const json& args);
  Reply download_and_install(const json& args);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  struct Downloaded {
    UpdateOffer offer;
    std::string bytes;
  };
  Result<Downloaded> fetch(const json& args, const char* op);
  Reply install_downloaded(const Downloaded& d);

  UpdaterSettings settings_;
  std::shared_ptr<EventSink> events_;
  std::mutex mu_;
  std::optional<UpdateOffer> offer_;
  std::shared_ptr<const Downloaded> downloaded_;
  std::mutex install_mu_;  // one replacement at a time
};

}  // namespace talvu::update
