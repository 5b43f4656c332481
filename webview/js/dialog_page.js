(function () {
  'use strict';
  var internals = window.__MERVAK_INTERNALS__;
  if (!internals) return;
  var invoke = internals.invoke;
  window.alert = function (message) {
    invoke('dialog:message', { message: String(message), title: null, kind: null, buttons: 'ok' });
  };
  window.confirm = async function (message) {
    return invoke('dialog:message', { message: String(message), title: null, kind: null, buttons: 'ok_cancel' });
  };
})();
