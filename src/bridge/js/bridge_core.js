// The page side of the bridge: the callback registry, invoke, channel
// delivery and the delivery of events to listeners.
(function () {
  'use strict';
  const internals = window.__BRIDGE_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'invoke')) return;
  const define = internals.defineReadOnly;

  function deepFreeze(value) {
    if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      Object.keys(value).forEach(function (name) {
        deepFreeze(value[name]);
      });
    }
    return value;
  }

  // Pages talk to the bridge directly, with no isolating frame in between.
  define(internals, '__BRIDGE_PATTERN__', deepFreeze({ pattern: 'brownfield' }));

  define(internals, 'ipc', function ipc(message) {
    internals.postMessage(message);
  });

  const callbacks = new Map();

  // Ids are drawn from the system's random source 256 at a time rather
  // than one by one, which two calls for every invoke made costly.
  const ids = new Uint32Array(256);
  let nextId = ids.length;

  function randomId() {
    if (nextId === ids.length) {
      window.crypto.getRandomValues(ids);
      nextId = 0;
    }
    return ids[nextId++];
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn('[bridge] no callback with id ' + id +
        '; the page may have reloaded while a command was running');
    }
  }

  // Raw bytes reach the page as base64 text: atob and a byte loop are fast
  // for megabytes, unlike a literal array.
  const fromBase64 = window.atob.bind(window);
  const charCodeAt = Function.prototype.call.bind(String.prototype.charCodeAt);
  const Uint8ArrayType = Uint8Array;

  function arrayBufferFromBase64(text) {
    const binary = fromBase64(text);
    const bytes = new Uint8ArrayType(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = charCodeAt(binary, i);
    return bytes.buffer;
  }

  function convertFileSrc(filePath, protocol) {
    if (protocol === undefined) protocol = 'asset';
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  // Calls made before the transport is in place wait here and are sent in
  // order once it is.
  let queue = [];
  let queueTimer = null;

  function transportReady() {
    return typeof internals.ipc === 'function' && typeof internals.postMessage === 'function';
  }

  function flushQueue() {
    if (!transportReady()) return;
    clearInterval(queueTimer);
    queueTimer = null;
    const pending = queue;
    queue = [];
    pending.forEach(function (item) {
      send(item.message, item.fail);
    });
  }

  function send(message, fail) {
    try {
      internals.ipc(message);
    } catch (e) {
      fail(e);
    }
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new Promise(function (resolve, reject) {
      // Each callback drops the other; neither runs before both exist.
      const callback = transformCallback(function (result) {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (value) {
        reject(value);
        unregisterCallback(callback);
      }, true);
      const message = { cmd: cmd, callback: callback, error: error, payload: payload, options: options };
      const fail = function (e) {
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(e);
      };
      if (transportReady() && queue.length === 0) {
        send(message, fail);
      } else {
        queue.push({ message: message, fail: fail });
        if (queueTimer === null) queueTimer = setInterval(flushQueue, 50);
      }
    });
  }

  // Channel messages arrive as { index, message }, { index, fetch } (held by
  // the program, fetched here) or { index, end: true }. A channel's items are
  // handed to its callback in arrival order, waiting for fetches.
  const channelQueues = new Map();

  function deliverChannelItem(id, item, value) {
    try {
      runCallback(id, item.end ? { end: true, index: item.index } : { message: value, index: item.index });
    } catch (e) {
      console.error(e);
    }
  }

  function drainChannel(id, pending) {
    while (pending.length > 0) {
      const item = pending[0];
      if (item.fetch !== undefined) {
        invoke('plugin:__BRIDGE_CHANNEL__|fetch', { id: item.fetch }).then(function (value) {
          pending.shift();
          deliverChannelItem(id, item, value);
          drainChannel(id, pending);
        }, function (e) {
          pending.shift();
          console.warn('[bridge] could not fetch message ' + item.index + ' of channel ' + id + ': ' + e);
          drainChannel(id, pending);
        });
        return;
      }
      pending.shift();
      deliverChannelItem(id, item, item.message);
    }
    channelQueues.delete(id);
  }

  function channelDeliver(id, item) {
    let pending = channelQueues.get(id);
    if (pending) {
      pending.push(item);
      return;
    }
    pending = [item];
    channelQueues.set(id, pending);
    drainChannel(id, pending);
  }

  define(internals, 'callbacks', callbacks);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'arrayBufferFromBase64', arrayBufferFromBase64);
  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'invoke', invoke);
  define(internals, 'channelDeliver', channelDeliver);

  // Hands an event to the listeners named by `ids` (see the event scripts).
  // The program sends the event as JSON text, which parses at any depth.
  function deliverEvent(eventData, ids) {
    if (typeof eventData === 'string') eventData = JSON.parse(eventData);
    const listeners = window.__internal_unstable_listeners_object_id__;
    const forEvent = listeners && listeners[eventData.event];
    if (!forEvent) return;
    for (let i = 0; i < ids.length; i++) {
      const listener = forEvent[ids[i]];
      if (listener) {
        // A record of its own for each listener: one that keeps it must not
        // see the next listener's id.
        runCallback(listener.handlerId,
          { event: eventData.event, payload: eventData.payload, id: ids[i] });
      }
    }
  }
  if (!Object.prototype.hasOwnProperty.call(window, '__internal_unstable_listeners_function_id__')) {
    define(window, '__internal_unstable_listeners_function_id__', deliverEvent);
  }
})();
