// The scripts the event facility evaluates in pages, run in JavaScriptCore
// (the web view's engine) together with the bridge's core and event scripts.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <embedded.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/event/event_facility.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::facilities {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;

constexpr std::string_view kPrelude = R"JS(
var window = globalThis;
var warnings = [];
window.__BRIDGE_INTERNALS__ = { plugins: {}, postMessage: function () {} };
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
var got = [];
function handler() {
  return __BRIDGE_INTERNALS__.transformCallback(function (e) { got.push(e); });
}
)JS";

class EventScripts : public ::testing::Test {
 protected:
  EventScripts() : context_(jsc_context_new()) {
    evaluate(kPrelude);
    for (const char* name : {"bridge_core.js", "event.js"})
      evaluate(std::string(korvel::embedded(name)));
  }

  Json evaluate(std::string_view code) {
    GObjectPtr<JSCValue> value(
        jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      GCharPtr text(jsc_exception_report(exception));
      ADD_FAILURE() << "script threw: " << text.get() << "\nin: " << code.substr(0, 300);
      jsc_context_clear_exception(context_.get());
      return nullptr;
    }
    if (!value || jsc_value_is_undefined(value.get())) return nullptr;
    GCharPtr json(jsc_value_to_json(value.get(), 0));
    return json ? Json::parse(json.get()) : Json(nullptr);
  }

  std::uint32_t new_handler() { return evaluate("handler()").get<std::uint32_t>(); }

  void emit(std::string_view event, const Json& payload, std::vector<std::uint32_t> ids) {
    evaluate(emit_script(event, payload, ids));
  }

  GObjectPtr<JSCContext> context_;
};

TEST_F(EventScripts, ListenThenEmitReachesTheHandlerWithItsId) {
  const EventTarget mini{EventTargetKind::Window, "mini"};
  evaluate(listen_script("host://move", 7, mini, new_handler()));
  evaluate(listen_script("host://move", 8, EventTarget{}, new_handler()));
  evaluate(listen_script("quote", 9, EventTarget{}, new_handler()));

  EXPECT_EQ(evaluate("Object.getPrototypeOf(window.__internal_unstable_listeners_object_id__)"),
            nullptr);
  EXPECT_EQ(
      evaluate("Object.getPrototypeOf(window.__internal_unstable_listeners_object_id__['quote'])"),
      nullptr);
  EXPECT_EQ(evaluate("window.__internal_unstable_listeners_object_id__['host://move'][7].target"),
            (Json{{"kind", "Window"}, {"label", "mini"}}));

  emit("host://move", {{"x", 10}, {"y", 20}}, {7, 8, 99});
  EXPECT_EQ(evaluate("got"),
            (Json{{{"event", "host://move"}, {"payload", {{"x", 10}, {"y", 20}}}, {"id", 7}},
                  {{"event", "host://move"}, {"payload", {{"x", 10}, {"y", 20}}}, {"id", 8}}}));

  // An id of another event's listener is not delivered under this name.
  emit("quote", nullptr, {7});
  EXPECT_EQ(evaluate("got.length"), 2);
  emit("quote", "a\u2028b", {9});
  EXPECT_EQ(evaluate("got[2]"), (Json{{"event", "quote"}, {"payload", "a\u2028b"}, {"id", 9}}));
  EXPECT_EQ(evaluate("warnings"), Json::array());
}

TEST_F(EventScripts, ListenerEntriesCanBeRemovedAndUnregisteringOnlyDropsTheCallback) {
  const auto h = new_handler();
  evaluate(listen_script("quote", 3, EventTarget{}, h));
  evaluate("__BRIDGE_EVENT_INTERNALS__.unregisterListener('quote', 3)");
  EXPECT_EQ(evaluate("__BRIDGE_INTERNALS__.callbacks.has(" + std::to_string(h) + ")"), false);
  EXPECT_EQ(evaluate("window.__internal_unstable_listeners_object_id__['quote'][3].handlerId"), h);

  // A delivery still on its way finds no callback and only warns.
  emit("quote", 1, {3});
  EXPECT_EQ(evaluate("got.length"), 0);
  EXPECT_EQ(evaluate("warnings.length"), 1);

  // The entry is configurable, so it can be removed and defined again.
  EXPECT_EQ(evaluate("delete window.__internal_unstable_listeners_object_id__['quote'][3]"), true);
  const auto again = new_handler();
  evaluate(listen_script("quote", 3, EventTarget{}, again));
  emit("quote", 2, {3});
  EXPECT_EQ(evaluate("got"), (Json{{{"event", "quote"}, {"payload", 2}, {"id", 3}}}));
}

TEST_F(EventScripts, EmittingBeforeAnyListenDoesNothing) {
  emit("quote", 1, {1});
  EXPECT_EQ(evaluate("typeof window.__internal_unstable_listeners_object_id__"), "undefined");
  EXPECT_EQ(evaluate("got.length"), 0);
}

}  // namespace
}  // namespace korvel::facilities
