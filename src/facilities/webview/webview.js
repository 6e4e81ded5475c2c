// window.print() asks for the webview facility's print command, which the
// permission table refuses on purpose: pages do not print, and the promise
// is rejected with the refusal.
(function () {
  'use strict';
  const existing = Object.getOwnPropertyDescriptor(window, 'print');
  if (existing && !existing.configurable) return;
  window.__BRIDGE_INTERNALS__.defineReadOnly(window, 'print', function print() {
    return window.__BRIDGE_INTERNALS__.invoke('plugin:webview|print');
  });
})();
