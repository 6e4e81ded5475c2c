// Marks the page as running in the desktop program and creates the bridge
// object. Runs first, before every other bridge script.
(function () {
  'use strict';
  const hasOwn = Object.prototype.hasOwnProperty;
  const defineProperty = Object.defineProperty;

  // Pages rely on the members the program sets staying as they are, so they
  // are neither writable nor configurable.
  function defineReadOnly(target, name, value, enumerable = true) {
    defineProperty(target, name, {
      value: value,
      writable: false,
      configurable: false,
      enumerable: enumerable
    });
  }

  if (!hasOwn.call(window, 'isDesktopHost')) {
    defineReadOnly(window, 'isDesktopHost', true);
  }
  if (!hasOwn.call(window, '__BRIDGE_INTERNALS__')) {
    defineReadOnly(window, '__BRIDGE_INTERNALS__', {}, false);
  }
  const internals = window.__BRIDGE_INTERNALS__;
  // Hidden from enumeration: it is for the program's own scripts.
  if (!hasOwn.call(internals, 'defineReadOnly')) {
    defineReadOnly(internals, 'defineReadOnly', defineReadOnly, false);
  }
  if (!hasOwn.call(internals, 'plugins')) {
    defineReadOnly(internals, 'plugins', {});
  }
})();
