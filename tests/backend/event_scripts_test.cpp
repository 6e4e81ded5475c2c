// The scripts the event facility evaluates in pages, run in JavaScriptCore
// (the web view's engine) in a page that has the bridge's scripts and the
// event facility's own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "facilities/event/event_facility.hpp"
#include "support/js_page.hpp"
#include "support/memory_backend.hpp"

namespace korvel::facilities {
namespace {

class EventScripts : public ::testing::Test {
 protected:
  EventScripts() {
    bridge::Bridge bridge(*settings::Url::parse("https://korvel.tw/"),
                          bridge::build_permission_table(), "key 0123456789");
    bridge.register_facility(std::make_unique<EventFacility>(loads_));
    for (const auto& script : bridge.page_scripts("main")) evaluate(script);
    evaluate(R"JS(
      var got = [];
      function handler() {
        return __BRIDGE_INTERNALS__.transformCallback(function (e) { got.push(e); });
      }
    )JS");
  }

  Json evaluate(std::string_view code) { return page_.evaluate(code); }

  std::uint32_t new_handler() { return evaluate("handler()").get<std::uint32_t>(); }

  void emit(std::string_view event, const Json& payload, std::vector<std::uint32_t> ids) {
    evaluate(emit_script(event, payload, ids));
  }

  test::JsPage page_;
  test::MemoryApp app_;
  PageLoads loads_{app_};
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
  // A page can replace neither the listeners nor an event's entries; one
  // listener's entry can be removed and recorded again.
  struct Row {
    std::string object;
    std::string name;
    Json attributes;  // writable, configurable, enumerable
  };
  const Row rows[] = {
      {"window", "__internal_unstable_listeners_object_id__", {false, false, false}},
      {"window.__internal_unstable_listeners_object_id__", "host://move", {false, false, false}},
      {"window.__internal_unstable_listeners_object_id__['host://move']",
       "7",
       {false, true, false}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(evaluate("(function () { var d = Object.getOwnPropertyDescriptor(" + row.object +
                       ", '" + row.name + "'); return d && [d.writable, d.configurable," +
                       " d.enumerable]; })()"),
              row.attributes)
        << row.object << "." << row.name;
  }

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
