#pragma once

namespace talvu::webview {

// Injected at document start into the top frame of the app's own windows. Only a
// page of the app's own origin gets the bridge; it alone holds the window's secret,
// which every call carries: the message handler is visible to every frame of the
// view, and a frame of another origin inside the page (or a page the view was
// navigated to) cannot present it. The script runs before any script of the page,
// so the address it checks is the page's own. It gives
// the page `window.__TALVU__.invoke(cmd, args)` (a promise that resolves with the
// value or rejects with the error text) and `listen(event, fn)` (returns the
// function that stops listening), and receives batches of events from the native
// side, dispatching them one by one in order.
inline constexpr const char* kBridgeScript = R"JS((function () {
  if (window.__TALVU__) return;
  if (window !== window.top || location.protocol + '//' + location.host !== __TALVU_ORIGIN__) return;
  var KEY = __TALVU_KEY__;
  var stringify = JSON.stringify;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.talvu;
  var listeners = new Map();
  var nextId = 1;
  // A deep link arrives once, when the page has loaded; keep it for a listener that
  // subscribes later.
  var sticky = new Map([['deep-link://new-url', undefined]]);
  function invoke(cmd, args) {
    var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var msg = stringify({ cmd: String(cmd), args: bytes || args === undefined ? {} : args, bytes: bytes, key: KEY });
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
    if (sticky.has(event) && sticky.get(event) !== undefined) {
      var held = sticky.get(event);
      sticky.set(event, undefined);
      setTimeout(function () { try { fn({ event: event, payload: held }); } catch (e) { console.error(e); } }, 0);
    }
    return function () {
      var cur = listeners.get(event);
      if (cur) { cur.delete(id); if (cur.size === 0) listeners.delete(event); }
    };
  }
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var name = batch[i][0], payload = batch[i][1];
      var m = listeners.get(name);
      if (!m) {
        if (sticky.has(name)) sticky.set(name, payload);
        continue;
      }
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

namespace talvu::webview {

// Window-drag regions: a primary press on an element marked
// data-window-drag-region (any value but "false") moves the window, and the second
// press of a double press toggles maximize.
inline constexpr const char* kDragRegionScript = R"JS((function () {
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !window.__TALVU__) return;
    var el = e.target instanceof Element ? e.target.closest('[data-window-drag-region]') : null;
    if (!el || el.getAttribute('data-window-drag-region') === 'false') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    window.__TALVU__.invoke(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging')
      .catch(function () {});
  }, true);
})();)JS";

// Links with target "_blank" to web, mail or phone addresses open outside, in the
// desktop's handler, instead of navigating the app's window.
inline constexpr const char* kOpenLinksScript = R"JS((function () {
  document.addEventListener('click', function (e) {
    if (!window.__TALVU__) return;
    var a = e.target instanceof Element ? e.target.closest('a') : null;
    if (!a || a.target !== '_blank') return;
    var href = a.href || '';
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    window.__TALVU__.invoke('plugin:shell|open', { path: href }).catch(function (err) { console.error(err); });
  });
})();)JS";

}  // namespace talvu::webview
