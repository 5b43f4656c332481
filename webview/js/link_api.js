(function () {
  'use strict';
  var api = window.__MERVAK__;
  var internals = window.__MERVAK_INTERNALS__;
  if (!api || !internals || Object.prototype.hasOwnProperty.call(api, 'link')) return;
  var invoke = internals.invoke;
  var listen = api.event.listen;
  Object.defineProperty(api, 'link', {
    enumerable: true,
    value: Object.freeze({
      getCurrent: function () { return invoke('link:get_current', {}); },
      isRegistered: function (scheme) { return invoke('link:is_registered', { scheme: scheme }); },
      register: function (scheme) { return invoke('link:register', { scheme: scheme }); },
      unregister: function (scheme) { return invoke('link:unregister', { scheme: scheme }); },
      onOpenUrl: function (handler) {
        return listen('link://opened', function (event) { handler(event.payload); });
      }
    })
  });
})();
