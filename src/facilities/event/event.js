// The page side of the event facility: dropping a listener's callback.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__BRIDGE_EVENT_INTERNALS__')) return;

  // The listener's entry stays; only its callback goes, so a delivery still
  // on its way finds nothing to call.
  function unregisterListener(event, eventId) {
    var listeners = window.__internal_unstable_listeners_object_id__;
    var forEvent = listeners && listeners[event];
    var listener = forEvent && forEvent[eventId];
    if (listener) window.__BRIDGE_INTERNALS__.unregisterCallback(listener.handlerId);
  }

  var internals = {};
  Object.defineProperty(internals, 'unregisterListener', {
    value: unregisterListener,
    writable: false,
    configurable: false,
    enumerable: true
  });
  Object.defineProperty(window, '__BRIDGE_EVENT_INTERNALS__', {
    value: Object.freeze(internals),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
