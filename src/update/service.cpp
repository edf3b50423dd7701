/*
 * Takes an update from an offer, through downloaded bytes, to a replaced executable. check()
 * stores the offer, fetch() copies it and downloads its url, and install_downloaded() verifies the
 * signature before installing. download() and install() pass the bytes on through downloaded_,
 * while download_and_install() hands them over directly and leaves that field alone. mu_ guards
 * the two stored results and is not held during network work; install_mu_ covers only the
 * replacement.
 */
#include "update/service.hpp"

#include "platform/log/log.hpp"

namespace talvu::update {

namespace {

constexpr const char* kLog = "talvu::updater";

Json optional_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

Json progress_payload(std::uint64_t channel, const DownloadEvent& event) {
  Json p = Json::object();
  p["channel"] = channel;
  if (const auto* started = std::get_if<DownloadStarted>(&event)) {
    p["event"] = "Started";
    Json data = Json::object();
    // An unknown length is sent as null, so the key is present in every Started event.
    data["contentLength"] = started->content_length ? Json(*started->content_length) : Json(nullptr);
    p["data"] = std::move(data);
  } else if (const auto* chunk = std::get_if<DownloadProgress>(&event)) {
    p["event"] = "Progress";
    Json data = Json::object();
    data["chunkLength"] = chunk->chunk_length;
    p["data"] = std::move(data);
  } else {
    // Whatever is neither a start nor a chunk is reported as Finished, so a new kind of event
    // needs its own branch above.
    p["event"] = "Finished";
    p["data"] = Json::object();
  }
  return p;
}

UpdaterService::UpdaterService(UpdaterSettings settings, std::shared_ptr<EventSink> events)
    : settings_(std::move(settings)), events_(std::move(events)) {
  if (settings_.executable.empty()) {
    if (auto exe = current_executable()) settings_.executable = *exe;
  }
}

Reply UpdaterService::check() {
  auto r = update::check(settings_);
  // A failed check returns before offer_ is touched, so an earlier offer can still be downloaded.
  if (!r) return err(std::move(r).error());
  std::optional<UpdateOffer> found = std::move(*r);
  Json reply(nullptr);
  if (found) {
    log::info(kLog, "update " + found->version + " is available (running " + found->current_version + ")");
    reply = Json::object();
    reply["version"] = found->version;
    reply["currentVersion"] = found->current_version;
    reply["date"] = optional_json(found->pub_date);
    reply["body"] = optional_json(found->notes);
  }
  std::lock_guard lock(mu_);
  // Moved only after the reply has been built from it. When nothing was found this clears the old
  // offer, and a later download is refused.
  offer_ = std::move(found);
  return reply;
}

Result<UpdaterService::Downloaded> UpdaterService::fetch(const json& args, const char* op) {
  Invocation inv;
  inv.command = std::string("plugin:updater|") + op;
  if (!args.is_null()) inv.args = args;
  std::optional<std::uint64_t> channel = TRY(Args(inv).optional<std::uint64_t>("channel"));

  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(mu_);
    // Copied, so that a check running during the download can replace offer_ without changing this
    // one.
    offer = offer_;
  }
  if (!offer) return err(std::string("no update is available: check for updates first"));

  ProgressFn progress;
  if (channel && events_) {
    // Holds its own reference to the sink and a copy of the id, so it does not depend on this
    // object or the arguments.
    progress = [events = events_, id = *channel](const DownloadEvent& ev) {
      events->emit(kProgressEvent, progress_payload(id, ev));
    };
  }
  log::info(kLog, "downloading update " + offer->version);
  auto bytes = update::download(offer->url, progress);
  if (!bytes) return err(std::move(bytes).error());
  // The offer travels with its bytes: they are verified against its signature even if a later
  // check has stored another.
  return Downloaded{std::move(*offer), std::move(*bytes)};
}

Reply UpdaterService::download(const json& args) {
  Downloaded d = TRY(fetch(args, "download"));
  std::lock_guard lock(mu_);
  // An install still working on the previous download keeps those bytes alive through its own
  // pointer.
  downloaded_ = std::make_shared<const Downloaded>(std::move(d));
  return Json(nullptr);
}

Reply UpdaterService::install(const json&) {
  std::shared_ptr<const Downloaded> d;
  {
    std::lock_guard lock(mu_);
    d = downloaded_;
  }
  if (!d) return err(std::string("no update has been downloaded"));
  Reply r = install_downloaded(*d);
  if (r) {
    std::lock_guard lock(mu_);
    // Dropped only if it is still the one installed: a download that finished meanwhile must stay.
    // After a failure the bytes are kept, so install can be called again.
    if (downloaded_ == d) downloaded_.reset();
  }
  return r;
}

Reply UpdaterService::download_and_install(const json& args) {
  Downloaded d = TRY(fetch(args, "download_and_install"));
  return install_downloaded(d);
}

Reply UpdaterService::install_downloaded(const Downloaded& d) {
  const std::string& version = d.offer.version;
  auto verified = verify_artifact(d.bytes, d.offer.signature, settings_.public_key);
  if (!verified) {
    log::warn(kLog, verified.error());
    return err(std::move(verified).error());
  }
  std::lock_guard lock(install_mu_);
  if (auto ok = update::install(*verified, settings_.executable); !ok) {
    log::error(kLog, "installing update " + version + " failed: " + ok.error());
    return err(std::move(ok).error());
  }
  return Json(nullptr);
}

}  // namespace talvu::update
