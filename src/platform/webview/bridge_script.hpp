#pragma once

namespace talvu::webview {

// Injected at document start into the top frame of the app's own windows. It gives
// the page `window.__TALVU__.invoke(cmd, args)` (a promise that resolves with the
// value or rejects with the error text) and `listen(event, fn)` (returns the
// function that stops listening), and receives batches of events from the native
// side, dispatching them one by one in order.
inline constexpr const char* kBridgeScript = R"JS((function () {
  if (window.__TALVU__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.talvu;
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var msg = JSON.stringify({ cmd: String(cmd), args: bytes || args === undefined ? {} : args, bytes: bytes });
    return handler.postMessage(msg).then(function (text) {
      var r = JSON.parse(text);
      if (r.ok) return r.value;
      throw r.error;
    });
  }
  function listen(event, fn) {
    var id = nextId++;
    var m = listeners.get(event);
    if (!m) { m = new Map(); listeners.set(event, m); }
    m.set(id, fn);
    return function () {
      var cur = listeners.get(event);
      if (cur) { cur.delete(id); if (cur.size === 0) listeners.delete(event); }
    };
  }
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var name = batch[i][0], payload = batch[i][1];
      var m = listeners.get(name);
      if (!m) continue;
      var fns = Array.from(m.values());
      for (var j = 0; j < fns.length; j++) {
        try { fns[j]({ event: name, payload: payload }); } catch (e) { console.error(e); }
      }
    }
  }
  Object.defineProperty(window, '__TALVU__', { value: Object.freeze({ invoke: invoke, listen: listen }) });
  Object.defineProperty(window, '__TALVU_DELIVER__', { value: deliver });
})();)JS";

}  // namespace talvu::webview
