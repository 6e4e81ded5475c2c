/*
 * Checks the path of a notification from a page's command to the desktop: the facility parses the
 * arguments, answers the page, and passes the notification to a hand-over that numbers it and
 * delivers it on the pool or on the caller's thread. A recording centre stands at the end of that
 * path and can block deliveries, which lets a test see what happened before one finished. Tests
 * that use the pool release the centre, wait for the expected count, then drain the pool before
 * comparing, so that a surplus delivery shows up as well.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "facilities/notification/notification_facility.hpp"
#include "support/eventually.hpp"
#include "support/facility_call.hpp"
#include "settings/settings.hpp"

namespace korvel::facilities {
namespace {

using bridge::Json;
using namespace std::chrono_literals;

using test::kPatience;

// Records what the facility hands to the desktop; can hold deliveries back.
class RecordingCenter final : public platform::NotificationCenter {
 public:
  // Runs on the pool's threads and blocks while the gate is closed. The wait gives up the mutex,
  // so hold(), release() and delivered() still work meanwhile. The notification is recorded after
  // the gate opens, so a held one is not yet counted.
  void deliver(const platform::DesktopNotification& n) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
    delivered_.push_back(n);
    changed_.notify_all();
  }
  // Wakes nobody, since closing the gate cannot fulfil what a waiter waits for. It must come
  // before the command whose delivery is to be held.
  void hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Wakes all waiters, because deliveries and wait_for() share this condition variable with
    // different predicates; a single wake-up could go to the wrong one. Calling release() on an
    // open gate is harmless, as the fixture's destructor does after each test.
    changed_.notify_all();
  }
  // Returns false if the count is not reached within kPatience. More than the count passes too, so
  // exact numbers are checked after drain().
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return delivered_.size() >= count; });
  }
  // Returns a copy made under the lock, so the caller can read it while deliveries go on.
  std::vector<platform::DesktopNotification> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  // Guards open_ and delivered_, which the test's thread and the pool's threads both use.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::vector<platform::DesktopNotification> delivered_;
};

bridge::Call call_with(Json args) {
  bridge::Call call;
  call.body = std::move(args);
  call.label = "main";
  return call;
}

// The members depend on their order: the hand-over is built from the centre and the pool, and the
// facility from the hand-over. Destruction runs backwards, so the centre outlives the pool whose
// tasks call it. drain() destroys the pool early, which is why it is optional, and a test must
// raise nothing after it.
struct Fixture : ::testing::Test {
  RecordingCenter center;
  std::optional<support::TaskPool> pool{std::in_place, 2u};
  platform::NotificationHandOver desktop{center, *pool};
  NotificationFacility facility{"com.korvel.desktop", "Korvel", desktop};
  // A failed test must not leave a delivery blocking the pool's shutdown.
  ~Fixture() override { center.release(); }

  // Handles the command; the answer it gave at once.
  std::optional<bridge::Answer> call(std::string_view command, Json args) {
    // The slot lives for this one call and is read as soon as handle() returns, so a command that
    // had not answered by then gives nullopt.
    test::AnswerSlot page;
    facility.handle(command, call_with(std::move(args)), page.resolver());
    return page.answer();
  }
  // Waits for every started delivery to finish.
  void drain() { pool.reset(); }
};

using NotificationFacilityTest = Fixture;

TEST(BuildDesktopNotification, CarriesTitleBodyIconAndSound) {
  NotificationOptions o;
  o.title = "2330 reached 600";
  o.body = "TSMC";
  o.icon = "bell";
  o.sound = "default";
  // Set to show that it is left out: the expected notification has no trace of it.
  o.summary = "dropped";
  EXPECT_EQ(build_desktop_notification(o, "com.korvel.desktop", "Korvel"),
            (platform::DesktopNotification{"com.korvel.desktop", "2330 reached 600", "TSMC", "bell",
                                           "default"}));
}

TEST(BuildDesktopNotification, TitleFallsBackToTheProductName) {
  const auto settings = settings::build_app_settings();
  // This overload gets the identifier and the product name from the settings instead of as two
  // strings. With no title in the options, the product name takes its place, while the other
  // fields stay unset rather than becoming empty strings.
  const auto n = build_desktop_notification(NotificationOptions{}, settings);
  EXPECT_EQ(n, (platform::DesktopNotification{"com.korvel.desktop", "Korvel", std::nullopt,
                                              std::nullopt, std::nullopt}));
}

TEST_F(NotificationFacilityTest, NotifyAnswersNullAndDeliversOnce) {
  center.hold();
  // The tag is a key that leaves no trace in the result and causes no error. The 1 at the end of
  // the expected notification is its order number, not this tag.
  const auto answer = call("notify", {{"options", {{"title", "T"}, {"body", "B"}, {"tag", 1}}}});
  // Answered while the delivery is still held back.
  ASSERT_TRUE(answer && answer->has_value());
  // The first star opens the optional, the second the answer's value, which holds either Json or
  // raw bytes.
  EXPECT_EQ(std::get<Json>(**answer), Json(nullptr));
  center.release();
  ASSERT_TRUE(center.wait_for(1));
  drain();
  EXPECT_EQ(center.delivered(),
            (std::vector<platform::DesktopNotification>{
                {"com.korvel.desktop", "T", "B", std::nullopt, std::nullopt, 1}}));
}

TEST_F(NotificationFacilityTest, NotificationsDoNotWaitForEachOther) {
  center.hold();
  for (const char* title : {"first", "second"}) {
    const auto answer = call("notify", {{"options", {{"title", title}}}});
    ASSERT_TRUE(answer && answer->has_value());
  }
  center.release();
  ASSERT_TRUE(center.wait_for(2));
  drain();
  // Numbered in the order raised, whichever delivery reaches the desktop first.
  std::map<std::uint64_t, std::string> by_order;
  // Two notifications with the same number would fall on one key and leave a single entry, so the
  // comparison also catches a repeated number.
  for (const auto& n : center.delivered()) by_order[n.order] = *n.title;
  EXPECT_EQ(by_order, (std::map<std::uint64_t, std::string>{{1, "first"}, {2, "second"}}));
}

TEST_F(NotificationFacilityTest, ArgumentErrorsAreTheBridgeTexts) {
  // The first two rows lack the key itself; the others have it with a value of the wrong shape.
  // For those the text ends with the path to the bad field when it lies inside the options, such
  // as `attachments[0]` for the first attachment without a url.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "command notify missing required key options"},
      {{{"opts", Json::object()}}, "command notify missing required key options"},
      {{{"options", nullptr}},
       "invalid args `options` for command `notify`: invalid type: null, expected an object or "
       "an array"},
      {{{"options", {{"title", 5}}}},
       "invalid args `options` for command `notify`: invalid type: integer `5`, expected a "
       "string or null at `title`"},
      {{{"options", {{"silent", nullptr}}}},
       "invalid args `options` for command `notify`: invalid type: null, expected a boolean at "
       "`silent`"},
      {{{"options", {{"attachments", Json::array({{{"id", "a"}}})}}}},
       "invalid args `options` for command `notify`: missing field `url` at `attachments[0]`"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args.dump());
    const auto answer = call("notify", args);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), Json(text));
  }
  // Without this, a delivery wrongly started for a refused call could still be on its way when the
  // list is checked.
  drain();
  EXPECT_TRUE(center.delivered().empty());
}

// A centre that never waits is handed the notification on the page call's
// thread, before the answer, not on the pool's.
TEST(NotificationFacility, ACentreThatReturnsAtOnceDeliversOnTheCallersThread) {
  struct Center final : platform::NotificationCenter {
    // Needs no lock, since it is meant to run on the test's own thread. The recorded thread id
    // proves that.
    void deliver(const platform::DesktopNotification& n) override {
      delivered.emplace_back(*n.title, std::this_thread::get_id());
    }
    // This is what selects direct delivery. RecordingCenter does not override it, and its
    // deliveries go through the pool.
    bool returns_at_once() const override { return true; }
    std::vector<std::pair<std::string, std::thread::id>> delivered;
  } center;
  support::TaskPool pool(1);
  platform::NotificationHandOver desktop(center, pool);
  NotificationFacility facility("com.korvel.desktop", "Korvel", desktop);
  test::AnswerSlot page;
  facility.handle("notify", call_with({{"options", {{"title", "at once"}}}}), page.resolver());
  ASSERT_TRUE(page.answer().has_value());
  // Checked without waiting: the delivery must be complete by the time handle() has returned.
  ASSERT_EQ(center.delivered.size(), 1u);
  EXPECT_EQ(center.delivered[0],
            std::make_pair(std::string("at once"), std::this_thread::get_id()));
  // So is every other notification of the program.
  desktop.hand_over({"com.korvel.desktop", "下載完成", "alerts.csv", {}, {}});
  ASSERT_EQ(center.delivered.size(), 2u);
  EXPECT_EQ(center.delivered[1],
            std::make_pair(std::string("下載完成"), std::this_thread::get_id()));
}

// A download's notice raised after two alerts comes after them in the order
// a backlog keeps, whatever order it had when it was made.
TEST_F(NotificationFacilityTest, EveryNotificationOfTheProgramIsNumberedInOneSequence) {
  for (const char* title : {"2330 到價", "2317 到價"}) {
    const auto answer = call("notify", {{"options", {{"title", title}}}});
    ASSERT_TRUE(answer && answer->has_value());
  }
  platform::DesktopNotification notice{"com.korvel.desktop", "下載完成", "alerts.csv", {}, {}};
  notice.order = 0;  // as the downloads make it
  // Goes past the facility straight to the hand-over, yet gets 3 after the alerts' 1 and 2. The
  // count therefore belongs to the hand-over, and it replaces the 0 set above.
  desktop.hand_over(notice);
  ASSERT_TRUE(center.wait_for(3));
  drain();
  std::map<std::uint64_t, std::string> by_order;
  for (const auto& n : center.delivered()) by_order[n.order] = *n.title;
  EXPECT_EQ(by_order, (std::map<std::uint64_t, std::string>{
                          {1, "2330 到價"}, {2, "2317 到價"}, {3, "下載完成"}}));
}

TEST_F(NotificationFacilityTest, RawBytesBodyLacksOptions) {
  test::AnswerSlot page;
  bridge::Call c = call_with(Json::object());
  // A body of raw bytes has no keys to look up, so it gets the same error as an object without
  // options, not one about its type.
  c.body = bridge::Bytes{1, 2, 3};
  facility.handle("notify", c, page.resolver());
  ASSERT_TRUE(page.answer().has_value());
  EXPECT_EQ(page.answer()->error(), Json("command notify missing required key options"));
}

TEST_F(NotificationFacilityTest, PermissionIsAlwaysGranted) {
  // The two commands answer in different types: a string for the request, a boolean for the query.
  for (const auto& [command, expected] : {std::pair{"request_permission", Json("granted")},
                                          std::pair{"is_permission_granted", Json(true)}}) {
    const auto answer = call(command, Json::object());
    ASSERT_TRUE(answer && answer->has_value()) << command;
    EXPECT_EQ(std::get<Json>(**answer), expected) << command;
  }
}

}  // namespace
}  // namespace korvel::facilities
