/*
 * Holds three scripts, each returned as a view of a raw string literal. The channel script runs in
 * a separate script world, and the other two run in the page's world. The worlds reach each other
 * only through CustomEvents on the document, 'mervak-ipc:call' and 'mervak-ipc:answer', each
 * carrying one JSON string. The internals script must run before the core API script, which
 * returns early when window.__MERVAK_INTERNALS__ is absent.
 */
#include "platform/webview/page_api.h"

namespace mervak::webview {

// Runs in the channel's own script world of the top frame, where the page's
// scripts cannot reach it or change what it reads (location included).
std::string_view channel_script() {
    // The script quits in subframes and when no 'mervak' message handler exists. It posts the page
    // address with the call text and expects the reply promise to give a string. A non-string
    // reply or a rejection becomes an answer {id, ok: false, error}, with the id taken from the
    // call text, or null when that text is not JSON.
    return R"JS((function () {
  'use strict';
  if (window !== window.top) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.mervak;
  if (!channel) return;
  function answer(text) {
    document.dispatchEvent(new CustomEvent('mervak-ipc:answer', { detail: text }));
  }
  function unanswered(detail, error) {
    var id = null;
    try { id = JSON.parse(detail).id; } catch (e) { /* not a call */ }
    answer(JSON.stringify({ id: id, ok: false, error: error }));
  }
  document.addEventListener('mervak-ipc:call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    channel.postMessage([window.location.href, detail]).then(function (text) {
      if (typeof text === 'string') answer(text); else unanswered(detail, null);
    }, function (error) {
      unanswered(detail, String(error && error.message || error));
    });
  });
})();
)JS";
}

// The page world's half of the channel, and the page side of events.
std::string_view internals_script() {
    // The own-property check makes a second run do nothing. Each call gets the next id and waits
    // in `pending` until an answer with that id arrives; answers that are not JSON or carry an
    // unknown id are dropped. An ArrayBuffer or typed view goes as base64 in `bytes` instead of
    // `args`, converted 0x8000 bytes at a time to bound apply's argument count: 70000 bytes become
    // chunks of 32768, 32768 and 4464. A handler is kept only after the host accepts event:listen.
    return R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MERVAK_INTERNALS__')) return;
  var pending = new Map();
  var listeners = new Map();
  var nextCall = 1;
  var nextHandler = 1;
  document.addEventListener('mervak-ipc:answer', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    var waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (message.ok) waiting.resolve(message.value); else waiting.reject(message.error);
  });
  function base64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      var call = { id: id, cmd: cmd };
      if (args instanceof ArrayBuffer) {
        call.bytes = base64(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        call.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        call.args = args === undefined ? {} : args;
      }
      var text;
      try { text = JSON.stringify(call); } catch (e) { reject(String(e)); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent('mervak-ipc:call', { detail: text }));
    });
  }
  function listen(event, handler) {
    var id = nextHandler++;
    return invoke('event:listen', { event: event, handler: id }).then(function () {
      listeners.set(id, { event: event, handler: handler });
      return id;
    });
  }
  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('event:unlisten', { event: event, eventId: id });
  }
  function deliver(head, payload) {
    head.handlers.forEach(function (id) {
      var entry = listeners.get(id);
      if (!entry || entry.event !== head.event) return;
      try {
        entry.handler({ event: head.event, id: id, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }
  Object.defineProperty(window, '__MERVAK_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, deliver: deliver })
  });
})();
)JS";
}

// Expects the internals script to have run first.
std::string_view core_page_api_script() {
    // The members are frozen and defined without `writable`, so the page cannot replace them.
    // Undefined payloads become null because JSON.stringify drops undefined properties.
    // event.listen resolves to a function that unlistens. A handler that throws inside deliver is
    // rethrown from a timer, so the remaining handlers still run. The path helpers pass every
    // argument as `paths`: join('a', 'b') sends {paths: ['a', 'b']}.
    return R"JS((function () {
  'use strict';
  var internals = window.__MERVAK_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, '__MERVAK__')) return;
  var invoke = internals.invoke;
  function command(key) {
    return function () { return invoke(key, {}); };
  }
  function payloadOf(value) { return value === undefined ? null : value; }
  var api = {};
  function member(name, value) {
    Object.defineProperty(api, name, { value: Object.freeze(value), enumerable: true });
  }
  member('core', { invoke: invoke });
  member('event', {
    listen: function (event, handler) {
      return internals.listen(event, handler).then(function (id) {
        return function () { return internals.unlisten(event, id); };
      });
    },
    unlisten: internals.unlisten,
    emit: function (event, payload) {
      return invoke('event:emit', { event: event, payload: payloadOf(payload) });
    },
    emitTo: function (target, event, payload) {
      return invoke('event:emit_to', { target: target, event: event, payload: payloadOf(payload) });
    }
  });
  member('app', {
    getName: command('app:name'),
    getVersion: command('app:version'),
    getIdentifier: command('app:identifier')
  });
  member('window', {
    title: command('window:title'),
    isMaximized: command('window:is_maximized'),
    isMinimized: command('window:is_minimized'),
    isFocused: command('window:is_focused'),
    isVisible: command('window:is_visible'),
    isDecorated: command('window:is_decorated'),
    isResizable: command('window:is_resizable'),
    innerSize: command('window:inner_size'),
    outerSize: command('window:outer_size'),
    innerPosition: command('window:inner_position'),
    outerPosition: command('window:outer_position'),
    scaleFactor: command('window:scale_factor'),
    toggleMaximize: command('window:toggle_maximize')
  });
  member('webview', {
    position: command('webview:position'),
    size: command('webview:size'),
    toggleDevtools: command('webview:toggle_devtools')
  });
  function paths(key) {
    return function () { return invoke(key, { paths: Array.prototype.slice.call(arguments) }); };
  }
  function path(key) {
    return function (p) { return invoke(key, { path: p }); };
  }
  member('path', {
    basename: function (p, ext) { return invoke('path:basename', { path: p, ext: ext === undefined ? null : ext }); },
    dirname: path('path:dirname'),
    extname: path('path:extname'),
    isAbsolute: path('path:is_absolute'),
    normalize: path('path:normalize'),
    join: paths('path:join'),
    resolve: paths('path:resolve'),
    resolveDirectory: function (name) { return invoke('path:resolve_directory', { directory: name }); }
  });
  Object.defineProperty(window, '__MERVAK__', { value: api, enumerable: true });
})();
)JS";
}

}  // namespace mervak::webview
