(function () {
  'use strict';
  var api = window.__MERVAK__;
  var internals = window.__MERVAK_INTERNALS__;
  if (!api || !internals || Object.prototype.hasOwnProperty.call(api, 'dialog')) return;
  var invoke = internals.invoke;
  function text(value) { return value === undefined || value === null ? null : String(value); }
  function message(buttons) {
    return function (body, options) {
      options = typeof options === 'string' ? { title: options } : (options || {});
      return invoke('dialog:message', {
        message: String(body), title: text(options.title), kind: text(options.kind), buttons: buttons
      });
    };
  }
  Object.defineProperty(api, 'dialog', {
    enumerable: true,
    value: Object.freeze({
      open: function (options) {
        options = options || {};
        return invoke('dialog:open', {
          title: text(options.title), directory: Boolean(options.directory),
          multiple: Boolean(options.multiple), defaultPath: text(options.defaultPath)
        });
      },
      save: function (options) {
        options = options || {};
        return invoke('dialog:save', { title: text(options.title), defaultPath: text(options.defaultPath) });
      },
      message: message('ok'),
      ask: message('yes_no'),
      confirm: message('ok_cancel')
    })
  });
})();
