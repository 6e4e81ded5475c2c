// Page data of the path facility.
(function () {
  'use strict';
  var plugins = window.__BRIDGE_INTERNALS__.plugins;
  if (Object.prototype.hasOwnProperty.call(plugins, 'path')) return;
  Object.defineProperty(plugins, 'path', {
    value: Object.freeze({ sep: '/', delimiter: ':' }),
    writable: false,
    configurable: false,
    enumerable: true
  });
})();
