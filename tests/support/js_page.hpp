#pragma once
// A page in JavaScriptCore, the web view's engine, for running the page
// scripts in backend tests. The prelude stands in for what the scripts use
// of a page: window, a document and elements that keep their listeners, the
// program's message handler (what is posted collects in `posted`; each post
// is replied to with the next of `replies`, when there is one), crypto,
// console (warnings and errors collect in `warnings`), timers that never
// fire, atob and btoa.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::test {

inline constexpr std::string_view kPagePrelude = R"JS(
var window = globalThis;
var posted = [];
var replies = [];
var warnings = [];
var listeners = {};
window.webkit = { messageHandlers: { korvel: { postMessage: function (x) {
  posted.push(x);
  return replies.length > 0 ? Promise.resolve(replies.shift()) : undefined;
} } } };
window.crypto = { getRandomValues: function (a) {
  for (var i = 0; i < a.length; i++) a[i] = Math.floor(Math.random() * 4294967296);
  return a;
} };
window.console = {
  warn: function (m) { warnings.push(String(m)); },
  error: function (m) { warnings.push(String(m)); }
};
window.setInterval = function () { return 1; };
window.clearInterval = function () {};
window.print = function () { return 'native'; };
window.atob = function (s) {
  var digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var out = '', bits = 0, acc = 0;
  for (var i = 0; i < s.length && s.charAt(i) !== '='; i++) {
    acc = ((acc << 6) | digits.indexOf(s.charAt(i))) & 0xffffff;
    bits += 6;
    if (bits >= 8) { bits -= 8; out += String.fromCharCode((acc >> bits) & 255); }
  }
  return out;
};
window.btoa = function (s) {
  var digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var out = '';
  for (var i = 0; i < s.length; i += 3) {
    var n = (s.charCodeAt(i) << 16) | ((s.charCodeAt(i + 1) || 0) << 8) | (s.charCodeAt(i + 2) || 0);
    out += digits.charAt((n >> 18) & 63) + digits.charAt((n >> 12) & 63) +
           (i + 1 < s.length ? digits.charAt((n >> 6) & 63) : '=') +
           (i + 2 < s.length ? digits.charAt(n & 63) : '=');
  }
  return out;
};
// Elements: enough of the DOM for the drag regions and the link opener.
function Element() {}
function element(tag, attributes, parent) {
  var e = Object.create(Element.prototype);
  e.nodeType = 1;
  e.tagName = tag;
  e.parentElement = parent || null;
  e.isContentEditable = false;
  e.listeners = {};
  e.hasAttribute = function (n) { return Object.prototype.hasOwnProperty.call(attributes, n); };
  e.getAttribute = function (n) { return this.hasAttribute(n) ? attributes[n] : null; };
  e.matches = function (selector) { return this.tagName.toLowerCase() === selector; };
  e.addEventListener = function (type, fn) { this.listeners[type] = fn; };
  return e;
}
var pageBody = element('BODY', {});
window.document = {
  readyState: 'complete',
  addEventListener: function (type, fn) { listeners[type] = fn; },
  querySelector: function (selector) { return selector === 'body' ? pageBody : null; }
};
// What the transport posted, for the program, as JSON-friendly records.
function takePosted() {
  var out = posted.map(function (p) {
    if (typeof p === 'string') return { json: p };
    var binary = window.atob(p[1]);
    var bytes = [];
    for (var i = 0; i < binary.length; i++) bytes.push(binary.charCodeAt(i));
    return { json: p[0], base64: p[1], bytes: bytes };
  });
  posted = [];
  return out;
}
// The commands and payloads of what was posted since the last take.
function takeCalls() {
  return takePosted().map(function (r) {
    var m = JSON.parse(r.json);
    return { cmd: m.cmd, payload: m.payload };
  });
}
var I;
)JS";

class JsPage {
 public:
  JsPage() : context_(jsc_context_new()) { evaluate(kPagePrelude); }

  // Runs code and gives its value as JSON (null for undefined); an exception
  // fails the test.
  bridge::Json evaluate(std::string_view code) {
    gtk::GObjectPtr<JSCValue> value(
        jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      gtk::GCharPtr text(jsc_exception_report(exception));
      ADD_FAILURE() << "script threw: " << text.get() << "\nin: " << code.substr(0, 300);
      jsc_context_clear_exception(context_.get());
      return nullptr;
    }
    if (!value || jsc_value_is_undefined(value.get())) return nullptr;
    gtk::GCharPtr json(jsc_value_to_json(value.get(), 0));
    return json ? bridge::Json::parse(json.get()) : bridge::Json(nullptr);
  }

 private:
  gtk::GObjectPtr<JSCContext> context_;
};

}  // namespace korvel::test
