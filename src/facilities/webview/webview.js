// Printing goes through the webview facility.
(function () {
  'use strict';
  const existing = Object.getOwnPropertyDescriptor(window, 'print');
  if (existing && !existing.configurable) return;
  window.__BRIDGE_INTERNALS__.defineReadOnly(window, 'print', function print() {
    return window.__BRIDGE_INTERNALS__.invoke('plugin:webview|print');
  });
})();
