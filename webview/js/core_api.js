(function () {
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
