/*
 * Feeds JSON to read_notification_options and compares the options it read or the exact text of
 * its error. Options come as an object keyed by member name or as an array in the order of
 * kNotificationOptionMembers, and one table of rows runs through both forms, so a rule is written
 * once for the two. object_form and array_form build the input around the member under test, with
 * filler giving accepted values for the positions an array can't skip. The tests after the table
 * cover what one member can't show: equal results, short and overlong arrays, unknown members,
 * other JSON types and the random id.
 */
#include "facilities/notification/notification_options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace korvel::facilities {
namespace {

using Json = nlohmann::json;

// A valid value for each member, used to fill the positions before the one
// under test in the array form.
Json filler(std::string_view member) {
  // The same id that object_form pins, so both forms of a row agree on it.
  if (member == "id") return 1;
  // These members refuse null, as do the arrays and the map below, so each needs a value of its
  // own type.
  if (member == "groupSummary" || member == "ongoing" || member == "autoCancel" ||
      member == "silent")
    return false;
  if (member == "inboxLines" || member == "attachments") return Json::array();
  if (member == "extra") return Json::object();
  // What is left takes null: the string members and `schedule`. A new member that refuses null
  // needs a case above, or the array rows for members after it fail on the filler instead of the
  // value under test.
  return nullptr;
}

// Index of the member in the array form. A name not in the list gives the list's length, so
// array_form would build 21 elements and the row would fail on the length error.
std::size_t position(std::string_view member) {
  const auto* begin = std::begin(kNotificationOptionMembers);
  // Comparing a string_view with the pointer compares the text, not the address.
  const auto* it = std::find_if(begin, std::end(kNotificationOptionMembers),
                                [&](const char* m) { return member == m; });
  return static_cast<std::size_t>(it - begin);
}

// The same single member in both forms; `id` is pinned in both.
Json object_form(const std::string& member, const Json& value) {
  // An absent id is drawn at random, so it is fixed here; a row for `id` itself overwrites it on
  // the next line.
  Json o = {{"id", 1}};
  o[member] = value;
  return o;
}
// Fills the positions before the member and ends with the value. `title` is at position 2, so its
// array is [1, null, value]; the members after it are left out, which the reader allows.
Json array_form(const std::string& member, const Json& value) {
  Json a = Json::array();
  const auto at = position(member);
  for (std::size_t i = 0; i < at; ++i) a.push_back(filler(kNotificationOptionMembers[i]));
  a.push_back(value);
  return a;
}

// One value for one member and what must come of it, whichever form carries it.
struct Row {
  std::string member;
  Json value;
  // Empty: the value is accepted. Otherwise the reader's exact message.
  std::string error;
  // Run only for accepted values; a row without it checks just that the value is accepted.
  std::function<void(const NotificationOptions&)> check = {};
};

// Builds the reader's wording for an error below the top level: "missing field `url`" and
// "attachments[0]" give "missing field `url` at `attachments[0]`".
std::string at(std::string_view problem, std::string_view path) {
  return std::string(problem) + " at `" + std::string(path) + "`";
}

// The hand-written rows come first, then the loops add those shared by all members of one type.
// The id rows sit on both edges of the 32-bit range: 2147483647 and -2147483648 pass, one step
// beyond either is refused.
std::vector<Row> rows() {
  std::vector<Row> r = {
      // id: signed 32-bit integers only.
      {"id", 2147483647, "", [](auto& o) { EXPECT_EQ(o.id, 2147483647); }},
      {"id", -2147483648LL, "", [](auto& o) { EXPECT_EQ(o.id, INT32_MIN); }},
      {"id", 2147483648LL,
       at("invalid value: integer `2147483648`, expected a 32-bit signed integer", "id")},
      {"id", -2147483649LL,
       at("invalid value: integer `-2147483649`, expected a 32-bit signed integer", "id")},
      // Page JSON brings non-negative numbers as unsigned values.
      {"id", Json::parse("2147483647"), "", [](auto& o) { EXPECT_EQ(o.id, 2147483647); }},
      {"id", Json::parse("2147483648"),
       at("invalid value: integer `2147483648`, expected a 32-bit signed integer", "id")},
      {"id", Json::parse("18446744073709551615"),
       at("invalid value: integer `18446744073709551615`, expected a 32-bit signed integer", "id")},
      {"id", 1.5, at("invalid type: floating point `1.5`, expected a 32-bit signed integer", "id")},
      {"id", "7", at("invalid type: string \"7\", expected a 32-bit signed integer", "id")},
      {"id", nullptr, at("invalid type: null, expected a 32-bit signed integer", "id")},
      // The members the desktop sees.
      {"title", "Alert", "", [](auto& o) { EXPECT_EQ(o.title, "Alert"); }},
      {"title", nullptr, "", [](auto& o) { EXPECT_EQ(o.title, std::nullopt); }},
      {"title", 5, at("invalid type: integer `5`, expected a string or null", "title")},
      {"body", "2330 > 600", "", [](auto& o) { EXPECT_EQ(o.body, "2330 > 600"); }},
      {"sound", "", "", [](auto& o) { EXPECT_EQ(o.sound, ""); }},
      {"icon", "bell", "", [](auto& o) { EXPECT_EQ(o.icon, "bell"); }},
      // schedule: an object naming one kind, or null.
      {"schedule", nullptr, "", [](auto& o) { EXPECT_EQ(o.schedule, std::nullopt); }},
      {"schedule",
       {{"at", {{"date", "2024-01-01T09:00:00Z"}, {"repeating", false}}}},
       "",
       [](auto& o) {
         // Stops before the dereference if no schedule was read. It leaves only this lambda, so
         // the remaining rows still run.
         ASSERT_TRUE(o.schedule);
         EXPECT_EQ(o.schedule->kind, NotificationSchedule::Kind::at);
       }},
      {"schedule",
       {{"interval", {{"hour", 9}}}},
       "",
       [](auto& o) { EXPECT_EQ(o.schedule->kind, NotificationSchedule::Kind::interval); }},
      {"schedule",
       {{"every", {{"interval", "day"}, {"count", 1}}}},
       "",
       [](auto& o) { EXPECT_EQ(o.schedule->kind, NotificationSchedule::Kind::every); }},
      {"schedule",
       {{"sometimes", Json::object()}},
       at("unknown variant `sometimes`, expected one of `at`, `interval`, `every`", "schedule")},
      {"schedule", Json::object(),
       at("invalid value: map, expected an object naming one of `at`, `interval`, `every`, or "
          "null",
          "schedule")},
      {"schedule",
       {{"at", Json::object()}, {"every", Json::object()}},
       at("invalid value: map, expected an object naming one of `at`, `interval`, `every`, or "
          "null",
          "schedule")},
      {"schedule", {{"at", 5}}, at("invalid type: integer `5`, expected an object", "schedule.at")},
      {"schedule", "at",
       at("invalid type: string \"at\", expected an object naming one of `at`, `interval`, "
          "`every`, or null",
          "schedule")},
      // inboxLines: strings only, never null.
      {"inboxLines", Json::array({"a", "b"}), "",
       [](auto& o) { EXPECT_EQ(o.inbox_lines, (std::vector<std::string>{"a", "b"})); }},
      {"inboxLines", Json::array({"a", 1}),
       at("invalid type: integer `1`, expected a string", "inboxLines[1]")},
      {"inboxLines", nullptr, at("invalid type: null, expected an array of strings", "inboxLines")},
      {"inboxLines", "a",
       at("invalid type: string \"a\", expected an array of strings", "inboxLines")},
      // attachments: id and url both required, url absolute.
      {"attachments", Json::array({{{"id", "a"}, {"url", "https://korvel.tw/a.png"}}}), "",
       [](auto& o) {
         // Guards the index below, which would read past the end of an empty vector.
         ASSERT_EQ(o.attachments.size(), 1u);
         EXPECT_EQ(o.attachments[0], (NotificationAttachment{"a", "https://korvel.tw/a.png"}));
       }},
      {"attachments", Json::array({{{"id", "a"}, {"url", "file:///tmp/a.png"}}}), ""},
      {"attachments", Json::array({{{"id", "a"}}}), at("missing field `url`", "attachments[0]")},
      {"attachments", Json::array({{{"url", "https://korvel.tw/a.png"}}}),
       at("missing field `id`", "attachments[0]")},
      {"attachments", Json::array({{{"id", "a"}, {"url", "images/a.png"}}}),
       at("invalid value: string \"images/a.png\", expected an absolute address",
          "attachments[0].url")},
      {"attachments", Json::array({{{"id", "a"}, {"url", "/a.png"}}}),
       at("invalid value: string \"/a.png\", expected an absolute address", "attachments[0].url")},
      {"attachments", Json::array({{{"id", 1}, {"url", "https://korvel.tw/a.png"}}}),
       at("invalid type: integer `1`, expected a string", "attachments[0].id")},
      {"attachments", Json::array({{{"id", "a"}, {"url", nullptr}}}),
       at("invalid type: null, expected a string", "attachments[0].url")},
      {"attachments", Json::array({"a.png"}),
       at("invalid type: string \"a.png\", expected an attachment object", "attachments[0]")},
      {"attachments", nullptr,
       at("invalid type: null, expected an array of attachments", "attachments")},
      // extra: an object of anything.
      {"extra",
       {{"k", Json::array({1, nullptr})}},
       "",
       [](auto& o) { EXPECT_EQ(o.extra["k"][0], 1); }},
      {"extra", nullptr, at("invalid type: null, expected a map", "extra")},
      {"extra", Json::array(), at("invalid type: sequence, expected a map", "extra")},
  };
  // Every string-or-null member refuses a number and a boolean.
  for (const char* m : {"channelId", "title", "body", "largeBody", "summary", "actionTypeId",
                        "group", "sound", "icon", "largeIcon", "iconColor"}) {
    // For a top-level member the path in the message is just its name.
    r.push_back({m, 1, at("invalid type: integer `1`, expected a string or null", m)});
    r.push_back({m, true, at("invalid type: boolean `true`, expected a string or null", m)});
    // Null means the member is not set and is no error, unlike for the booleans below.
    r.push_back({m, nullptr, ""});
  }
  // Every boolean member refuses null and other types.
  for (const char* m : {"groupSummary", "ongoing", "autoCancel", "silent"}) {
    r.push_back({m, true, ""});
    r.push_back({m, nullptr, at("invalid type: null, expected a boolean", m)});
    // Nothing is converted: neither the text "true" nor the number 0 stands for a boolean.
    r.push_back({m, "true", at("invalid type: string \"true\", expected a boolean", m)});
    r.push_back({m, 0, at("invalid type: integer `0`, expected a boolean", m)});
  }
  return r;
}

TEST(NotificationOptions, EachMemberInBothForms) {
  for (const auto& row : rows()) {
    // The same error text is expected from both forms, so an error in an array must name the
    // member, not its position.
    for (const auto& [form, json] : {std::pair{"object", object_form(row.member, row.value)},
                                     std::pair{"array", array_form(row.member, row.value)}}) {
      SCOPED_TRACE(std::string(form) + " " + json.dump());
      const auto options = read_notification_options(json);
      if (row.error.empty()) {
        // The streamed part is evaluated only when the assertion fails, so error() is never called
        // on a result that holds options.
        ASSERT_TRUE(options.has_value()) << options.error();
        if (row.check) row.check(*options);
      } else {
        ASSERT_FALSE(options.has_value());
        EXPECT_EQ(options.error(), row.error);
      }
    }
  }
}

TEST(NotificationOptions, BothFormsReadTheSameOptions) {
  const Json object = {{"id", 7},
                       {"title", "T"},
                       {"body", "B"},
                       {"sound", "s"},
                       {"inboxLines", Json::array({"x"})},
                       {"silent", true},
                       {"extra", {{"a", 1}}}};
  Json array = Json::array();
  // Builds the array from the object in list order. Members the object lacks get their filler, so
  // the equality below also shows that null, false and the empty containers read the same as an
  // absent member.
  for (const char* m : kNotificationOptionMembers)
    array.push_back(object.contains(m) ? object[m] : filler(m));
  const auto a = read_notification_options(object);
  const auto b = read_notification_options(array);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Two results that both lost a member would still be equal, so some values are checked on their
  // own.
  EXPECT_EQ(a->id, 7);
  EXPECT_EQ(a->title, "T");
  EXPECT_EQ(a->body, "B");
  EXPECT_TRUE(a->silent);
}

TEST(NotificationOptions, ArrayMayStopEarly) {
  // Only the first three positions are given; the rest must read as if absent from an object.
  const auto options = read_notification_options(Json::parse(R"([5, "chan", "Title"])"));
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->id, 5);
  EXPECT_EQ(options->channel_id, "chan");
  EXPECT_EQ(options->title, "Title");
  EXPECT_EQ(options->body, std::nullopt);
  EXPECT_FALSE(options->silent);
}

TEST(NotificationOptions, ArrayLongerThanTheMembersIsRefused) {
  Json array = Json::array();
  for (const char* m : kNotificationOptionMembers) array.push_back(filler(m));
  // All 20 members are valid, so the one extra element is the only ground for refusal, even though
  // it is null.
  array.push_back(nullptr);
  const auto options = read_notification_options(array);
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), "invalid length 21, expected at most 20 elements");
}

TEST(NotificationOptions, UnknownMembersAreIgnored) {
  // Values of several types, null among them, show that an unknown member is skipped without a
  // look at its type.
  const auto options = read_notification_options(Json::parse(
      R"({"title": "T", "tag": 5, "requireInteraction": null, "data": {"x": 1}, "dir": "rtl"})"));
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->title, "T");
}

TEST(NotificationOptions, OtherValuesAreRefused) {
  // The value as a whole is wrong here, so the messages end without a path.
  for (const auto& [json, text] : {
           std::pair{Json(nullptr), "invalid type: null, expected an object or an array"},
           std::pair{Json("T"), "invalid type: string \"T\", expected an object or an array"},
           std::pair{Json(3), "invalid type: integer `3`, expected an object or an array"},
       }) {
    const auto options = read_notification_options(json);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), text);
  }
}

TEST(NotificationOptions, AbsentIdIsRandom) {
  // Eight draws that all agree would be a broken source (odds 2^-224).
  std::set<std::int32_t> ids;
  for (int i = 0; i < 8; ++i) {
    // Both forms leave the id out, the array by having no elements, and their ids go into one set.
    for (const Json& json : {Json::object(), Json::array()}) {
      const auto options = read_notification_options(json);
      ASSERT_TRUE(options) << options.error();
      ids.insert(options->id);
    }
  }
  // Asks only for two different ids, as random draws may now and then repeat.
  EXPECT_GT(ids.size(), 1u);
}

}  // namespace
}  // namespace korvel::facilities
