// The labels of the page's window and web view.
(function () {
  'use strict';
  var internals = window.__BRIDGE_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'metadata')) return;
  Object.defineProperty(internals, 'metadata', {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: __KORVEL_WINDOW_LABEL__ }),
      currentWebview: Object.freeze({ label: __KORVEL_WEBVIEW_LABEL__ })
    }),
    writable: false,
    configurable: false,
    enumerable: true
  });
})();
