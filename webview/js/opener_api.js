(function () {
  'use strict';
  var api = window.__MERVAK__;
  var internals = window.__MERVAK_INTERNALS__;
  if (!api || !internals || Object.prototype.hasOwnProperty.call(api, 'opener')) return;
  var invoke = internals.invoke;
  Object.defineProperty(api, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url) { return invoke('opener:open_url', { url: String(url) }); },
      openPath: function (path) { return invoke('opener:open_path', { path: String(path) }); },
      revealItemInDir: function (path) { return invoke('opener:reveal_item', { path: String(path) }); }
    })
  });
})();
