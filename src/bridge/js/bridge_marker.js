// Marks the page as running in the desktop program and creates the bridge
// object. Runs first, before every other bridge script.
(function () {
  'use strict';
  var hasOwn = Object.prototype.hasOwnProperty;
  if (!hasOwn.call(window, 'isDesktopHost')) {
    Object.defineProperty(window, 'isDesktopHost', {
      value: true,
      writable: false,
      configurable: false,
      enumerable: true
    });
  }
  if (!hasOwn.call(window, '__BRIDGE_INTERNALS__')) {
    Object.defineProperty(window, '__BRIDGE_INTERNALS__', {
      value: {},
      writable: false,
      configurable: false,
      enumerable: false
    });
  }
  var internals = window.__BRIDGE_INTERNALS__;
  if (!hasOwn.call(internals, 'plugins')) {
    Object.defineProperty(internals, 'plugins', {
      value: {},
      writable: false,
      configurable: false,
      enumerable: true
    });
  }
})();
