#include "update/addons.hpp"

#include <memory>

#include "platform/async/runtime.hpp"
#include "update/service.hpp"

namespace talvu::update {

namespace {

using Operation = Reply (*)(UpdaterService&, const json&);

// Network and disk work must not hold up the main loop: the call is copied and the
// operation answers from a worker, under the commands' guard there too.
webview::AsyncAddonHandler on_runtime(std::shared_ptr<UpdaterService> service, Operation op) {
  return [service = std::move(service), op](webview::AddonCall& call, Dispatcher::ReplyFn reply) {
    async::Runtime::instance().spawn([service, op, inv = call.invocation, reply = std::move(reply)] {
      reply(run_guarded(inv, [&] { return op(*service, inv.args); }));
    });
  };
}

}  // namespace

void register_updater_addons(webview::Shell& shell, UpdaterSettings settings) {
  auto service =
      std::make_shared<UpdaterService>(apply_environment(std::move(settings)), shell.event_sink());
  shell.add_async_addon("updater|check",
                        on_runtime(service, [](UpdaterService& s, const json&) { return s.check(); }));
  shell.add_async_addon("updater|download", on_runtime(service, [](UpdaterService& s, const json& a) {
                          return s.download(a);
                        }));
  shell.add_async_addon("updater|install", on_runtime(service, [](UpdaterService& s, const json& a) {
                          return s.install(a);
                        }));
  shell.add_async_addon("updater|download_and_install",
                        on_runtime(service, [](UpdaterService& s, const json& a) {
                          return s.download_and_install(a);
                        }));
}

}  // namespace talvu::update
