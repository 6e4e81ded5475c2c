// The labels of the page's window and web view.
(function () {
  'use strict';
  const internals = window.__BRIDGE_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'metadata')) return;
  internals.defineReadOnly(internals, 'metadata', Object.freeze({
    currentWindow: Object.freeze({ label: __KORVEL_WINDOW_LABEL__ }),
    currentWebview: Object.freeze({ label: __KORVEL_WEBVIEW_LABEL__ })
  }));
})();
