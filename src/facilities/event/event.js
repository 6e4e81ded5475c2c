// The page side of the event facility: dropping a listener's callback.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__BRIDGE_EVENT_INTERNALS__')) return;
  const bridge = window.__BRIDGE_INTERNALS__;

  // The listener's entry stays; only its callback goes, so a delivery still
  // on its way finds nothing to call.
  function unregisterListener(event, eventId) {
    const listeners = window.__internal_unstable_listeners_object_id__;
    const forEvent = listeners && listeners[event];
    const listener = forEvent && forEvent[eventId];
    if (listener) bridge.unregisterCallback(listener.handlerId);
  }

  const internals = {};
  bridge.defineReadOnly(internals, 'unregisterListener', unregisterListener);
  bridge.defineReadOnly(window, '__BRIDGE_EVENT_INTERNALS__', Object.freeze(internals), false);
})();
