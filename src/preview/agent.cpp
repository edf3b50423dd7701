/*
 * Assembles two page scripts from text pieces, one that reports what the page does and one that
 * gives the tools a way to answer. Both are an opening, the shared channel and an ending, joined
 * into a single function, after which fill puts in the port and token. At run time, messages pass
 * through the channel's send, which writes to the open socket or else queues up to 200 texts and
 * drops later ones. The queue is flushed in order when the socket opens, and a closed socket is
 * tried again after a second.
 */
#include "preview/agent.hpp"

#include "preview/scripts.hpp"

namespace talvu::preview {

namespace {

// The connection to the bridge and the queue in front of it, shared by both scripts;
// `send(data)` is what they relay with. Everything it needs is taken before the
// page's own scripts run and kept inside the closure: a page that later replaces
// WebSocket, its prototype's methods or JSON cannot read the token.
constexpr std::string_view kChannel = R"JS(  var PORT = __TALVU_DEVTOOLS_PORT__;
  var TOKEN = __TALVU_DEVTOOLS_TOKEN__;
  var MAX_QUEUE = 200;

  var NativeWebSocket = window.WebSocket;
  var wsSend = NativeWebSocket.prototype.send;
  var addListener = EventTarget.prototype.addEventListener;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var setTimer = window.setTimeout;
  var now = Date.now;

  var socket = null;
  var open = false;
  var queue = [];

  function connect() {
    var ws;
    try {
      ws = new NativeWebSocket('ws://127.0.0.1:' + PORT + '/' + TOKEN);
    } catch (e) {
      return;
    }
    socket = ws;
    open = false;
    apply(addListener, ws, ['open', function () {
      if (socket !== ws) return;
      open = true;
      var pending = queue;
      queue = [];
      for (var i = 0; i < pending.length; i++) apply(wsSend, ws, [pending[i]]);
    }]);
    apply(addListener, ws, ['error', function () {
      if (socket === ws) { socket = null; open = false; }
    }]);
    apply(addListener, ws, ['close', function () {
      if (socket === ws) { socket = null; open = false; }
      setTimer(connect, 1000);
    }]);
  }

  function send(data) {
    var text;
    try {
      text = stringify(data);
    } catch (e) {
      return;
    }
    if (typeof text !== 'string') return;
    if (socket && open) {
      try { apply(wsSend, socket, [text]); } catch (e) {}
      return;
    }
    if (queue.length < MAX_QUEUE) queue[queue.length] = text;
  }

)JS";

// The page's own script world: console calls, uncaught errors and requests.
constexpr std::string_view kAgentStart = R"JS(// Talvu developer-tools agent for the bridge on port __TALVU_DEVTOOLS_PORT__
(function () {
  'use strict';
  if (window.__TALVU_DEVTOOLS__) return;
  window.__TALVU_DEVTOOLS__ = true;

)JS";
// Uses send, apply, stringify, parse and now from the channel, so it must follow it in the same
// function. The wrappers leave the page's results alone: console calls reach the original first,
// fetch reads a clone so that the page can still read the body, and a failed fetch is thrown on.
// Sizes are string lengths, not bytes, and null when the text cannot be read. JSON has no
// undefined, hence the marker string; an element with id a and class "b c" becomes <div#a.b.c>,
// and an object that stringify refuses, such as a cyclic one, falls back to String(value).
constexpr std::string_view kAgentHooks = R"JS(  function serialize(value) {
    if (value === undefined) return '__undefined__';
    if (value === null) return null;
    var kind = typeof value;
    if (kind === 'string' || kind === 'number' || kind === 'boolean') return value;
    if (value instanceof Error) return { __type: 'Error', message: value.message, stack: value.stack };
    if (typeof HTMLElement !== 'undefined' && value instanceof HTMLElement) {
      var s = '<' + value.tagName.toLowerCase();
      if (value.id) s += '#' + value.id;
      var cls = value.getAttribute('class');
      if (cls) s += '.' + cls.replace(/ /g, '.');
      return s + '>';
    }
    try {
      return parse(stringify(value));
    } catch (e) {
      return String(value);
    }
  }

  ['log', 'warn', 'error', 'info', 'debug'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var args = Array.prototype.slice.call(arguments);
      if (typeof original === 'function') apply(original, console, args);
      send({ type: 'console', level: level, args: args.map(serialize), timestamp: now() });
    };
  });

  var originalFetch = window.fetch;
  if (typeof originalFetch === 'function') {
    window.fetch = function (input, init) {
      var options = init || {};
      var method = options.method;
      if (!method && typeof Request !== 'undefined' && input instanceof Request) method = input.method;
      method = String(method || 'GET').toUpperCase();
      var url = typeof input === 'string' ? input : (input && input.url ? input.url : String(input));
      var startTime = now();
      function record(status, statusText, size, error) {
        send({ type: 'network', method: method, url: url, status: status, statusText: statusText, reqType: 'fetch',
          startTime: startTime, duration: now() - startTime, responseSize: size, error: error });
      }
      return apply(originalFetch, window, arguments).then(function (response) {
        var done = function (size) { record(response.status, response.statusText || '', size, null); };
        try {
          response.clone().text().then(function (text) { done(text.length); }, function () { done(null); });
        } catch (e) {
          done(null);
        }
        return response;
      }, function (reason) {
        record(null, '', null, reason ? (reason.message || String(reason)) : 'Network error');
        throw reason;
      });
    };
  }

  var XHR = window.XMLHttpRequest;
  if (XHR) {
    var proto = XHR.prototype;
    var originalOpen = proto.open;
    var originalSend = proto.send;
    proto.open = function (method, url) {
      this.__talvu = { method: method ? String(method).toUpperCase() : 'GET', url: url };
      return apply(originalOpen, this, arguments);
    };
    proto.send = function () {
      var xhr = this;
      var info = xhr.__talvu;
      if (info) {
        info.startTime = now();
        var record = function (status, statusText, size, error) {
          send({ type: 'network', method: info.method, url: info.url, status: status, statusText: statusText,
            reqType: 'xhr', startTime: info.startTime, duration: now() - info.startTime, responseSize: size,
            error: error });
        };
        xhr.addEventListener('load', function () {
          var size = null;
          try {
            if (xhr.responseText) size = xhr.responseText.length;
          } catch (e) {}
          record(xhr.status || null, xhr.statusText || '', size, xhr.status === 0 ? 'Network error' : null);
        });
        xhr.addEventListener('error', function () { record(null, '', null, 'Network error'); });
        xhr.addEventListener('abort', function () { record(null, '', null, 'Aborted'); });
      }
      return apply(originalSend, this, arguments);
    };
  }

  window.addEventListener('error', function (event) {
    var msg = { type: 'console', level: 'error', args: [event.message || 'Unknown error'], timestamp: now() };
    if (event.error) {
      if (event.error.stack) msg.stack = event.error.stack;
    } else {
      msg.stack = event.filename + ':' + event.lineno + ':' + event.colno;
    }
    send(msg);
  });

  window.addEventListener('unhandledrejection', function (event) {
    send({ type: 'console', level: 'error', args: ['Unhandled Promise Rejection:', serialize(event.reason)],
      timestamp: now() });
  });

  connect();
})();
)JS";

// The tools' own script world: the page scripts answer through `__talvu_send`,
// which the page can neither see nor call, over a connection with a token of its
// own.
constexpr std::string_view kToolsStart = R"JS((function () {
  'use strict';
  if (window.__talvu_send) return;

)JS";
// The property is fixed so that no later script in this world can replace or delete it. It is also
// what the opening tests, so a second run in the same world returns before it makes another
// connection. Answers sent before the socket opens wait in the channel's queue.
constexpr std::string_view kToolsEnd = R"JS(  Object.defineProperty(window, '__talvu_send', { value: send, writable: false, configurable: false });
  connect();
})();
)JS";

}  // namespace

namespace {

// The placeholders stand bare in the script, without quotes around them. The port therefore goes
// in as plain digits, so 4321 gives var PORT = 4321, while the token must become a complete string
// literal that brings its own quotes and escapes.
std::string fill(std::string_view text, std::uint16_t port, std::string_view token) {
  std::string digits = std::to_string(port);
  std::string literal = js_string_literal(token);
  return fill_placeholders(text, {{"__TALVU_DEVTOOLS_PORT__", digits}, {"__TALVU_DEVTOOLS_TOKEN__", literal}});
}

}  // namespace

std::string agent_script(std::uint16_t port, std::string_view token) {
  std::string text;
  // The order matters: the opening starts the function and returns early if the page already has
  // the agent, the channel saves the built-ins before the hooks replace fetch and the console
  // methods, and the hooks end by connecting and closing the function.
  text.append(kAgentStart).append(kChannel).append(kAgentHooks);
  return fill(text, port, token);
}

std::string tools_channel_script(std::uint16_t port, std::string_view tools_token) {
  std::string text;
  // The same channel text as in the agent, but each script runs it in its own closure, so socket,
  // queue and token are separate and one connection dropping leaves the other's state untouched.
  text.append(kToolsStart).append(kChannel).append(kToolsEnd);
  return fill(text, port, tools_token);
}

}  // namespace talvu::preview
