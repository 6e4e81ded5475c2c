// Carries call messages to the program. The invoke key lives only in this
// closure and is spliced into the message text, so no page function, getter
// or toJSON hook ever sees an object that holds it.
(function () {
  'use strict';
  var internals = window.__BRIDGE_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'postMessage')) return;

  // Taken now, before page scripts run and could replace them.
  var stringify = JSON.stringify;
  var isArray = Array.isArray;
  var isView = ArrayBuffer.isView;
  var fromEntries = Object.fromEntries;
  var ArrayBufferType = ArrayBuffer;
  var MapType = Map;
  var Uint8ArrayType = Uint8Array;
  var arrayFrom = Array.from;
  var fromCharCode = String.fromCharCode;
  var toBase64 = window.btoa.bind(window);
  var bufferSlice = Function.prototype.call.bind(ArrayBuffer.prototype.slice);
  var keyMember = stringify({ __invokeKey: __KORVEL_INVOKE_KEY__ }).slice(1, -1);

  function handlerSend() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.korvel;
    return handler ? handler.postMessage.bind(handler) : null;
  }
  var send = handlerSend();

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
    var bytes = new Uint8ArrayType(buffer);
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return toBase64(parts.join(''));
  }

  function postMessage(message) {
    if (!send) send = handlerSend();
    if (!send) throw new Error('the desktop bridge transport is not available');
    var raw = rawBody(message.payload);
    var header = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: message.options
    };
    if (raw === null) header.payload = message.payload;
    var body = stringify(header, replacer);
    var text = '{' + keyMember + (body === '{}' ? '}' : ',' + body.substring(1));
    if (raw === null) {
      send(text);
    } else {
      send([text, base64(raw)]);
    }
  }

  Object.defineProperty(internals, 'postMessage', {
    value: postMessage,
    writable: false,
    configurable: false,
    enumerable: true
  });
})();
