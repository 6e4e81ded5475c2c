// What the notification and link-opening facilities give a page, run in
// JavaScriptCore (the web view's engine) after the bridge's own scripts.
// Calls are read from what the page posts; nothing is dispatched.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/answer_script.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "platform/gtk/fdo_notifications.hpp"
#include "platform/gtk/opener_commands.hpp"
#include "platform/process_launcher.hpp"
#include "support/js_page.hpp"
#include "support/task_pool.hpp"

namespace korvel::facilities {
namespace {

// A page with the bridge's scripts and those of `facility`.
void open_page(test::JsPage& page, std::unique_ptr<Facility> facility, std::string_view prefix) {
  // A fatal assertion returns only from this helper, so on a wrong prefix the page stays without
  // scripts while the fixture's constructor goes on. It comes before the move below, which leaves
  // the pointer empty.
  ASSERT_EQ(facility->prefix(), prefix);
  bridge::Bridge bridge(*settings::Url::parse("https://korvel.tw/"),
                        bridge::build_permission_table(), "key 0123456789");
  // The bridge owns the facility from here and both end with this function. The page keeps only
  // the scripts it has evaluated, so its calls are posted and never answered.
  bridge.register_facility(std::move(facility));
  for (const auto& script : bridge.page_scripts("main")) page.evaluate(script);
}

class NotificationScript : public ::testing::Test {
 protected:
  NotificationScript() {
    open_page(page, std::make_unique<NotificationFacility>("com.korvel.desktop", "Korvel", desktop),
              "notification");
  }
  // Declaration order matters: the hand-over is built from the centre and the pool, so both must
  // exist before it and be destroyed after it. The null connection leaves the centre without a
  // bus.
  gtk::FdoNotificationCenter center{nullptr};
  support::TaskPool pool{1};
  platform::NotificationHandOver desktop{center, pool};
  test::JsPage page;
};

TEST_F(NotificationScript, AsksForThePermissionAtOnceAndStoresTheAnswer) {
  EXPECT_EQ(
      page.evaluate("takeCalls()"),
      (Json{{{"cmd", "plugin:notification|is_permission_granted"}, {"payload", Json::object()}}}));
  // Nothing has answered the question yet, so the page reads the undecided state. The callback
  // below then turns it into "granted".
  EXPECT_EQ(page.evaluate("Notification.permission"), "default");
  // The answer arrives the way the program sends it: the call's success
  // callback is the first one it registered.
  page.evaluate(
      "__BRIDGE_INTERNALS__.runCallback("
      "Array.from(__BRIDGE_INTERNALS__.callbacks.keys())[0], true)");
  EXPECT_EQ(page.evaluate("Notification.permission"), "granted");
  // The page catches the error itself, so its message comes back as a plain value. A result of
  // "stored" would mean that the assignment was accepted.
  EXPECT_EQ(
      page.evaluate("(function () { try { Notification.permission = 'denied'; return 'stored'; }"
                    " catch (e) { return e.message; } })()"),
      "Readonly property");
}

TEST_F(NotificationScript, NotificationsGoToTheProgramWithTheirTitle) {
  // Throws away the permission question posted while the scripts loaded. Otherwise the first row
  // would find two calls where it expects one.
  page.evaluate("takeCalls()");
  struct Row {
    std::string construct;
    Json options;
  };
  const Row rows[] = {
      {"new Notification('Price', { body: '2330 up' })", {{"title", "Price"}, {"body", "2330 up"}}},
      {"new Notification('Price')", {{"title", "Price"}}},
      // Options the page froze keep no title, as an assignment outside
      // strict mode would leave them.
      {"new Notification('Price', Object.freeze({ body: 'x' }))", {{"body", "x"}}},
  };
  for (const auto& row : rows) {
    page.evaluate(row.construct);
    // The title travels inside the options: 'Price' with { body: '2330 up' } is posted as one
    // object with both keys. Taking the calls here also empties the list for the next row.
    EXPECT_EQ(
        page.evaluate("takeCalls()"),
        (Json{{{"cmd", "plugin:notification|notify"}, {"payload", {{"options", row.options}}}}}))
        << row.construct;
  }
  EXPECT_EQ(page.evaluate("typeof Notification.requestPermission"), "function");
}

class LinkScript : public ::testing::Test {
 protected:
  LinkScript() {
    // Googletest allows no fatal assertion in a constructor, so a failed compile is recorded and
    // the page is left without the facility's scripts.
    auto pattern = OpenPattern::compile();
    EXPECT_TRUE(pattern.has_value());
    if (pattern)
      open_page(page, std::make_unique<LinkOpenerFacility>(launcher, pool, std::move(*pattern)),
                "shell");
    // Stands in for a mouse click: it hands a made-up event to the click listener on the body and
    // reports whether the default action was stopped and what was posted. With `inside` set the
    // event's target is a SPAN, so the listener has to find the link around it.
    page.evaluate(R"JS(
      function click(href, target, inside) {
        var link = element('A', {}, pageBody);
        link.href = href;
        link.target = target;
        var event = { target: inside ? element('SPAN', {}, link) : link, prevented: false,
                      preventDefault: function () { this.prevented = true; } };
        pageBody.listeners.click(event);
        return { prevented: event.prevented, calls: takeCalls() };
      }
    )JS");
  }
  platform::ProcessLauncher launcher{gtk::linux_opener_commands()};
  // A pool starts its threads with the first task spawned, so one that is given no task runs none.
  support::TaskPool pool{1};
  test::JsPage page;
};

TEST_F(LinkScript, LinksForANewWindowGoToTheOpener) {
  struct Row {
    std::string href;
    std::string target;
    bool on_child;  // pressed on an element inside the link
    bool opened;
  };
  // Only a row that has both the "_blank" target and an address the opener takes is opened; the
  // others each miss one of the two.
  const Row rows[] = {
      {"https://korvel.tw/x", "_blank", false, true},
      {"mailto:a@korvel.tw", "_blank", true, true},
      {"https://korvel.tw/x", "", false, false},
      {"javascript:void 0", "_blank", false, false},
      {"", "_blank", false, false},
  };
  for (const auto& row : rows) {
    // The values go through script_string because they become part of the script's source and need
    // quoting as literals.
    const Json seen = page.evaluate("click(" + bridge::script_string(row.href) + ", " +
                                    bridge::script_string(row.target) + ", " +
                                    (row.on_child ? "true" : "false") + ")");
    EXPECT_EQ(seen["prevented"], row.opened) << row.href;
    // The two results must agree: a link that was handed on must not also be followed by the page,
    // and one that was not must keep its default action and post nothing.
    const Json calls = row.opened
                           ? Json{{{"cmd", "plugin:shell|open"}, {"payload", {{"path", row.href}}}}}
                           : Json::array();
    EXPECT_EQ(seen["calls"], calls) << row.href;
  }
}

}  // namespace
}  // namespace korvel::facilities
