(function () {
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
