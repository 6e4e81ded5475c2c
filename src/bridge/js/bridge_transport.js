// Carries call messages to the program. The invoke key lives only in this
// closure and is spliced into the message text, so no page function, getter
// or toJSON hook ever sees an object that holds it.
(function () {
  'use strict';
  const internals = window.__BRIDGE_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'postMessage')) return;

  // Taken now, before page scripts run and could replace them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const consoleError = console.error.bind(console);
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const fromEntries = Object.fromEntries;
  const ArrayBufferType = ArrayBuffer;
  const MapType = Map;
  const Uint8ArrayType = Uint8Array;
  const arrayFrom = Array.from;
  const fromCharCode = String.fromCharCode;
  const toBase64 = window.btoa.bind(window);
  const bufferSlice = Function.prototype.call.bind(ArrayBuffer.prototype.slice);
  const getPrototypeOf = Object.getPrototypeOf;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  const ObjectPrototype = Object.prototype;
  const ArrayPrototype = Array.prototype;
  const keyMember = stringify({ __invokeKey: __KORVEL_INVOKE_KEY__ }).slice(1, -1);

  function handlerSend() {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.korvel;
    return handler ? handler.postMessage.bind(handler) : null;
  }
  let send = handlerSend();

  // Map -> object of its entries; Uint8Array and ArrayBuffer -> byte
  // arrays; an object with __BRIDGE_TO_IPC_KEY__ -> that method's result.
  function replacer(_key, value) {
    if (value !== null && typeof value === 'object') {
      if (typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') return value.__BRIDGE_TO_IPC_KEY__();
      if (value instanceof MapType) return fromEntries(value);
      if (value instanceof ArrayBufferType) return arrayFrom(new Uint8ArrayType(value));
      if (value instanceof Uint8ArrayType) return arrayFrom(value);
    }
    return value;
  }

  // Whether the replacer would change nothing in `value`: primitives, and
  // plain objects and arrays holding only data properties, with no toJSON
  // and no __BRIDGE_TO_IPC_KEY__. Read without calling any getter. Past
  // kPlainValues values or kPlainDepth levels it says no, and the replacer
  // runs as for any other payload. A replacer takes JSON.stringify off its
  // fast path: about 2 ms more for a 1 MiB string.
  const kPlainValues = 1000;
  const kPlainDepth = 32;

  // The budget left once `value` is read, or -1 when the replacer is needed.
  // The budget is passed along rather than kept in a closure: this runs on
  // every call.
  function walk(value, depth, left) {
    if (--left < 0) return -1;
    const type = typeof value;
    if (value === null || type === 'string' || type === 'number' || type === 'boolean' ||
        type === 'undefined') {
      return left;
    }
    if (type !== 'object' || depth >= kPlainDepth) return -1;
    const prototype = getPrototypeOf(value);
    const array = prototype === ArrayPrototype && isArray(value);
    if (!(array || prototype === ObjectPrototype || prototype === null)) return -1;
    if ('toJSON' in value || '__BRIDGE_TO_IPC_KEY__' in value) return -1;
    if (array) {
      const length = value.length;
      if (length > left) return -1;
      for (let i = 0; i < length && left >= 0; i++) left = member(value, i, depth + 1, left);
      return left;
    }
    for (const key in value) {
      if (left < 0) break;
      if (hasOwn(value, key)) left = member(value, key, depth + 1, left);
    }
    return left;
  }

  // A data property's value goes on; a getter stops.
  function member(holder, key, depth, left) {
    const descriptor = ownDescriptor(holder, key);
    if (descriptor === undefined) return left;  // a hole in an array
    return hasOwn(descriptor, 'value') ? walk(descriptor.value, depth, left) : -1;
  }

  // Whether the replacer would change nothing in a call's header: as walk
  // would find for it, but the header is this script's own object of data
  // properties, so only the values a page gave are read (the command, the
  // options, the payload). The header and its two callback numbers take
  // three of the budget. Reading the header's members through descriptors,
  // as walk does for a page's objects, was most of a call's cost here.
  function plainHeader(header) {
    if ('toJSON' in header || '__BRIDGE_TO_IPC_KEY__' in header) return false;
    let left = walk(header.cmd, 1, kPlainValues - 3);
    if (left >= 0) left = walk(header.options, 1, left);
    if (left >= 0 && hasOwn(header, 'payload')) left = walk(header.payload, 1, left);
    return left >= 0;
  }

  // ArrayBuffer, typed-array views and Arrays travel as raw bytes.
  function rawBody(payload) {
    if (payload instanceof ArrayBufferType) return payload;
    if (isView(payload)) {
      return bufferSlice(payload.buffer, payload.byteOffset, payload.byteOffset + payload.byteLength);
    }
    if (isArray(payload)) return Uint8ArrayType.from(payload).buffer;
    return null;
  }

  // Raw bodies cross to the program as base64 text.
  function base64(buffer) {
    const bytes = new Uint8ArrayType(buffer);
    const parts = [];
    for (let i = 0; i < bytes.length; i += 0x8000) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return toBase64(parts.join(''));
  }

  // An answer the program gave at once comes back as the message's reply:
  // [id, value], or [id, null, base64] for raw bytes. Anything else (no
  // answer yet) is passed over.
  function takeReply(reply) {
    if (typeof reply !== 'string') return;
    try {
      const answer = parse(reply);
      internals.runCallback(answer[0],
        answer.length > 2 ? internals.arrayBufferFromBase64(answer[2]) : answer[1]);
    } catch (e) {
      consoleError(e);
    }
  }

  function ignore() {}

  function postMessage(message) {
    if (!send) send = handlerSend();
    if (!send) throw new Error('the desktop bridge transport is not available');
    const raw = rawBody(message.payload);
    const header = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: message.options
    };
    if (raw === null) header.payload = message.payload;
    const body = plainHeader(header) ? stringify(header) : stringify(header, replacer);
    const text = '{' + keyMember + (body === '{}' ? '}' : ',' + body.substring(1));
    const sent = raw === null ? send(text) : send([text, base64(raw)]);
    if (sent instanceof PromiseType) then(sent, takeReply, ignore);
  }

  internals.defineReadOnly(internals, 'postMessage', postMessage);
})();
