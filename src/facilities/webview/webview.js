// Printing goes through the webview facility.
(function () {
  'use strict';
  var existing = Object.getOwnPropertyDescriptor(window, 'print');
  if (existing && !existing.configurable) return;
  Object.defineProperty(window, 'print', {
    value: function print() {
      return window.__BRIDGE_INTERNALS__.invoke('plugin:webview|print');
    },
    writable: false,
    configurable: false,
    enumerable: true
  });
})();
