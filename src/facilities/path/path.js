// Page data of the path facility.
(function () {
  'use strict';
  const bridge = window.__BRIDGE_INTERNALS__;
  const plugins = bridge.plugins;
  if (Object.prototype.hasOwnProperty.call(plugins, 'path')) return;
  bridge.defineReadOnly(plugins, 'path', Object.freeze({ sep: '/', delimiter: ':' }));
})();
