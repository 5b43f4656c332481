(function () {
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
    // One string, the frame's address first: a serialised address never
    // holds a line feed, so the first one ends it. One string crosses to the
    // native side cheaper than an array of two.
    channel.postMessage(window.location.href + '\n' + detail).then(function (text) {
      if (typeof text === 'string') answer(text); else unanswered(detail, null);
    }, function (error) {
      unanswered(detail, String(error && error.message || error));
    });
  });
})();
