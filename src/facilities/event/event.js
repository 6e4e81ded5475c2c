// The page side of the event facility: recording a listener and dropping
// its callback.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__BRIDGE_EVENT_INTERNALS__')) return;
  const bridge = window.__BRIDGE_INTERNALS__;
  const defineReadOnly = bridge.defineReadOnly;
  const defineProperty = Object.defineProperty;
  const create = Object.create;
  const LISTENERS = '__internal_unstable_listeners_object_id__';

  // Called by the program once a listen command is accepted. The entry is
  // configurable so that an id can be recorded again.
  function registerListener(event, eventId, target, handlerId) {
    if (window[LISTENERS] === undefined) defineReadOnly(window, LISTENERS, create(null), false);
    const listeners = window[LISTENERS];
    if (listeners[event] === undefined) defineReadOnly(listeners, event, create(null), false);
    defineProperty(listeners[event], String(eventId), {
      value: { target: target, handlerId: handlerId },
      configurable: true
    });
  }

  // The listener's entry stays; only its callback goes, so a delivery still
  // on its way finds nothing to call.
  function unregisterListener(event, eventId) {
    const listeners = window[LISTENERS];
    const forEvent = listeners && listeners[event];
    const listener = forEvent && forEvent[eventId];
    if (listener) bridge.unregisterCallback(listener.handlerId);
  }

  const internals = {};
  defineReadOnly(internals, 'registerListener', registerListener);
  defineReadOnly(internals, 'unregisterListener', unregisterListener);
  defineReadOnly(window, '__BRIDGE_EVENT_INTERNALS__', Object.freeze(internals), false);
})();
