#include "platform/webview/addons_updater.hpp"

#include <exception>
#include <memory>

#include "platform/async/runtime.hpp"
#include "platform/update/service.hpp"

namespace talvu::webview {

namespace {

using Operation = Reply (*)(update::UpdaterService&, const json&);

// Network and disk work must not hold up the main loop: the call's arguments are
// copied and the operation answers from a worker.
AsyncAddonHandler on_runtime(std::shared_ptr<update::UpdaterService> service, Operation op) {
  return [service = std::move(service), op](AddonCall& call, Dispatcher::ReplyFn reply) {
    json args = call.args;
    async::Runtime::instance().spawn([service, op, args = std::move(args), reply = std::move(reply)] {
      Reply r = err(std::string("update operation failed"));
      try {
        r = op(*service, args);
      } catch (const std::exception& e) {
        r = err(std::string(e.what()));
      }
      reply(std::move(r));
    });
  };
}

}  // namespace

void register_updater_addons(Shell& shell, update::UpdaterSettings settings) {
  auto service =
      std::make_shared<update::UpdaterService>(update::apply_environment(std::move(settings)), shell.event_sink());
  shell.add_async_addon("updater|check",
                        on_runtime(service, [](update::UpdaterService& s, const json&) { return s.check(); }));
  shell.add_async_addon("updater|download", on_runtime(service, [](update::UpdaterService& s, const json& a) {
                          return s.download(a);
                        }));
  shell.add_async_addon("updater|install", on_runtime(service, [](update::UpdaterService& s, const json& a) {
                          return s.install(a);
                        }));
  shell.add_async_addon("updater|download_and_install",
                        on_runtime(service, [](update::UpdaterService& s, const json& a) {
                          return s.download_and_install(a);
                        }));
}

}  // namespace talvu::webview
