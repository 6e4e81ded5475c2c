/*
 * The tests run event commands against an event facility wired to an in-memory app with two
 * windows, and judge it by the scripts each window was asked to evaluate. A command goes through
 * the fixture's `call`, which stamps it with the page's current load and reads the answer at once.
 * Listening itself evaluates a script in the calling page, so a test notes the length of the
 * script list after its setup and compares only what was added later. Expected texts are built
 * with the same script functions the facility's headers provide, so the flow tests pin down who is
 * reached and with which ids. Tests outside the fixture cover target matching, target parsing,
 * event names and the form of an emission.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facilities/event/event_facility.hpp"
#include "support/facility_call.hpp"
#include "support/memory_backend.hpp"

namespace korvel::facilities {
namespace {

using test::MemoryApp;
using test::MemoryWindow;
using Kind = EventTargetKind;

// The page's side of one call.
struct Events : ::testing::Test {
  // The order of these three members matters: `loads` is built from `app` and `events` from
  // `loads`, and members are constructed in the order of declaration and destroyed in reverse.
  MemoryApp app;
  PageLoads loads{app};
  EventFacility events{loads};

  void SetUp() override {
    // Joins the two objects: a label forgotten by the page loads is passed on to `forget_page`. It
    // is registered before the first `load` so that no page change goes by unreported.
    loads.on_forget([this](const std::string& label) { events.forget_page(label); });
    for (const char* label : {"main", "mini"}) {
      platform::WindowSpec spec;
      spec.settings.label = label;
      spec.url = "https://korvel.tw/";
      // A fatal failure here ends SetUp and gtest then skips the test body, which would otherwise
      // dereference a window that does not exist.
      ASSERT_TRUE(app.create_window(spec).has_value());
      load(label, spec.url);
    }
  }

  // The page in `label` is replaced by a new one at `url`.
  void load(const std::string& label, const std::string& url) {
    // One navigation is three reports in this order, and only Committed carries the address.
    // `call` needs a page that has been through this, because it takes the current load from
    // `loads`.
    loads.page_load(label, {platform::PageLoadEvent::Kind::Started, ""});
    loads.page_load(label, {platform::PageLoadEvent::Kind::Committed, url});
    loads.page_load(label, {platform::PageLoadEvent::Kind::Finished, ""});
  }

  // Dereferences without a check, so the label must name an open window. After `app.close` it may
  // be used again only once a window with that label has been created.
  MemoryWindow& page(const std::string& label) { return *app.window(label); }

  // Runs a command from the page in `label`; the answer it got.
  Answer call(const std::string& label, std::string_view command, Json args) {
    Call c;
    // The call carries the full name, such as `plugin:event|emit`, while `handle` below gets the
    // bare `emit` as its own argument.
    c.command = "plugin:event|" + std::string(command);
    c.body = std::move(args);
    c.label = label;
    // Taken at the time of the call, so a command sent after `load` belongs to the new page and
    // not to the one it replaced. The label must have a current load, since the result is
    // dereferenced.
    c.load = loads.current(label)->load;
    // This local hides the fixture's `page` method for the rest of the function.
    test::AnswerSlot page;
    events.handle(command, c, page.resolver());
    // Read as soon as `handle` returns: a command that answered later would count as not answered.
    auto answer = page.answer();
    EXPECT_TRUE(answer.has_value()) << command << " was not answered";
    return answer.value_or(std::unexpected(Json("no answer")));
  }

  // The new listener's id, or 0 after a reported failure. The handler is fixed at 77, which is why
  // the expected listen scripts further down hold that number.
  std::uint32_t listen(const std::string& label, const std::string& event, Json target) {
    auto answer = call(label, "listen", {{"event", event}, {"target", target}, {"handler", 77}});
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().dump());
    if (!answer) return 0;
    return std::get<Json>(*answer).get<std::uint32_t>();
  }

  std::string error_of(const std::string& label, std::string_view command, Json args) {
    // Passed as a copy, because `args` is printed in the next line's failure message. The error is
    // expected to be a JSON string; a success gives an empty text after the failure is reported.
    auto answer = call(label, command, args);
    EXPECT_FALSE(answer.has_value()) << command << " " << args.dump();
    return answer ? std::string() : answer.error().get<std::string>();
  }

  // The scripts a page got since `from`.
  std::vector<std::string> scripts_since(const std::string& label, std::size_t from) {
    const auto& all = page(label).scripts;
    // The clamp keeps the start within the list: with 2 scripts and `from` 5 the result is empty
    // rather than a range that begins past the end. The caller gets copies, so later evaluations
    // don't change them.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

// A braced list whose elements are all pairs starting with a string becomes a JSON object, hence
// the doubled braces: this is an object with one member.
Json any_target() { return {{"kind", "Any"}}; }
Json labelled(const char* kind, const char* label) { return {{"kind", kind}, {"label", label}}; }

// What a page of the service gets.
std::string in_page(std::string script) {
  // The guard takes the origin, without the final slash that the page addresses have. A whole
  // script is compared as text, so the guard is part of every expectation built with this.
  return PageLoads::guarded("https://korvel.tw", std::move(script));
}

// The expected script for one page. The ids must be given in the order the facility lists them,
// since the comparison is on the whole text.
std::string emission(const std::string& event, const Json& payload,
                     std::vector<std::uint32_t> ids) {
  return in_page(emit_script(event, payload, ids));
}

TEST(EventTargets, MatchingFollowsTheTable) {
  // Rows: event target kind, listener's target kind, passes with the same
  // label, passes with another label.
  struct Row {
    Kind event;
    Kind entry;
    bool same;
    bool other;
  };
  // The rows follow one pattern. `Any` on either side passes; `AnyLabel` passes against a labelled
  // kind with the same label; otherwise the kinds must be equal and so must the labels. `App` has
  // no label, so `App` to `App` passes in both columns and `App` to `AnyLabel` in neither.
  const std::vector<Row> rows = {
      {Kind::Any, Kind::Any, true, true},
      {Kind::Any, Kind::AnyLabel, true, true},
      {Kind::Any, Kind::App, true, true},
      {Kind::Any, Kind::Window, true, true},
      {Kind::Any, Kind::Webview, true, true},
      {Kind::Any, Kind::WebviewWindow, true, true},

      {Kind::AnyLabel, Kind::Any, true, true},
      {Kind::AnyLabel, Kind::AnyLabel, true, false},
      {Kind::AnyLabel, Kind::App, false, false},
      {Kind::AnyLabel, Kind::Window, true, false},
      {Kind::AnyLabel, Kind::Webview, true, false},
      {Kind::AnyLabel, Kind::WebviewWindow, true, false},

      {Kind::App, Kind::Any, true, true},
      {Kind::App, Kind::AnyLabel, false, false},
      {Kind::App, Kind::App, true, true},
      {Kind::App, Kind::Window, false, false},
      {Kind::App, Kind::Webview, false, false},
      {Kind::App, Kind::WebviewWindow, false, false},

      {Kind::Window, Kind::Any, true, true},
      {Kind::Window, Kind::AnyLabel, true, false},
      {Kind::Window, Kind::App, false, false},
      {Kind::Window, Kind::Window, true, false},
      {Kind::Window, Kind::Webview, false, false},
      {Kind::Window, Kind::WebviewWindow, false, false},

      {Kind::Webview, Kind::Any, true, true},
      {Kind::Webview, Kind::AnyLabel, true, false},
      {Kind::Webview, Kind::App, false, false},
      {Kind::Webview, Kind::Window, false, false},
      {Kind::Webview, Kind::Webview, true, false},
      {Kind::Webview, Kind::WebviewWindow, false, false},

      {Kind::WebviewWindow, Kind::Any, true, true},
      {Kind::WebviewWindow, Kind::AnyLabel, true, false},
      {Kind::WebviewWindow, Kind::App, false, false},
      {Kind::WebviewWindow, Kind::Window, false, false},
      {Kind::WebviewWindow, Kind::Webview, false, false},
      {Kind::WebviewWindow, Kind::WebviewWindow, true, false},
  };
  // Six event kinds times six listener kinds; a pair left out of the table fails here instead of
  // going untested.
  ASSERT_EQ(rows.size(), 36u);
  auto target = [](Kind kind, const char* label) {
    // A kind without a label gets an empty one, whichever label the row asks for. That is what
    // makes the "other label" column meaningful for `Any` and `App`.
    return EventTarget{kind, event_target_kind_has_label(kind) ? label : ""};
  };
  for (const auto& row : rows) {
    const std::string name = std::string(event_target_kind_name(row.event)) + " -> " +
                             std::string(event_target_kind_name(row.entry));
    EXPECT_EQ(event_target_reaches(target(row.event, "mini"), target(row.entry, "mini")), row.same)
        << name << ", same label";
    // Only the event's label changes, to `main`; the listener's stays `mini`.
    EXPECT_EQ(event_target_reaches(target(row.event, "main"), target(row.entry, "mini")), row.other)
        << name << ", other label";
  }
}

TEST(EventTargets, ReadsTheSixShapesAndWritesThemBack) {
  const std::vector<Json> shapes = {
      any_target(),
      labelled("AnyLabel", "a"),
      {{"kind", "App"}},
      labelled("Window", "b"),
      labelled("Webview", "c"),
      labelled("WebviewWindow", "d"),
  };
  for (const auto& shape : shapes) {
    auto target = parse_event_target(shape);
    // The message is evaluated only when the assertion fails, so `error()` is never asked of a
    // target that was parsed.
    ASSERT_TRUE(target.has_value()) << shape.dump() << ": " << target.error();
    EXPECT_EQ(event_target_json(*target), shape);
  }
  // A label on a kind without one is ignored.
  auto any = parse_event_target({{"kind", "Any"}, {"label", "x"}});
  ASSERT_TRUE(any.has_value());
  // The parsed target equals one with an empty label, so the `x` is dropped and cannot affect a
  // later comparison. The extra parentheses keep the macro from splitting the braces at the comma.
  EXPECT_EQ(*any, (EventTarget{Kind::Any, ""}));
}

TEST(EventNames, AllowsOnlyLettersDigitsAndFourMarks) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Letters and digits of any script pass, not just ASCII ones. Each refused name holds one
  // character or byte outside the allowed set, so a failing row points at its cause.
  const std::vector<Case> cases = {
      {"price-alert", true}, {"host://resize", true}, {"a/b:c_d-E9", true},
      {"報價", true},        {"café", true},          {"٣", true},  // a digit of another script
      {"a b", false},        {"a.b", false},          {"a'b", false},
      {"a\\b", false},       {"a\nb", false},         {"a\u2028b", false},
      {"a*", false},         {"\xff", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(valid_event_name(c.name), c.valid) << c.name;
}

TEST_F(Events, EveryCommandRefusesABadEventNameWithTheFixedText) {
  const std::string reason =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const Json bad = "price alert";
  // All other arguments are well formed, so the bad name is the only reason for a refusal. In
  // `emit_to` the target comes first and has to be valid for the event to be the one reported.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"listen", {{"event", bad}, {"target", any_target()}, {"handler", 1}}},
      {"unlisten", {{"event", bad}, {"eventId", 1}}},
      {"emit", {{"event", bad}, {"payload", 1}}},
      {"emit_to", {{"target", any_target()}, {"event", bad}, {"payload", 1}}},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(error_of("main", command, args),
              "invalid args `event` for command `" + command + "`: " + reason);
  }
}

TEST_F(Events, MissingAndMistypedArgumentsUseTheBridgeTexts) {
  EXPECT_EQ(error_of("main", "listen", {{"event", "x"}, {"target", any_target()}}),
            "command listen missing required key handler");
  EXPECT_EQ(error_of("main", "unlisten", {{"event", "x"}}),
            "command unlisten missing required key eventId");
  EXPECT_EQ(error_of("main", "emit", {{"payload", 1}}), "command emit missing required key event");
  // The payload is absent here too but is not what gets reported: it is optional, and only the
  // missing target is an error.
  EXPECT_EQ(error_of("main", "emit_to", {{"event", "x"}}),
            "command emit_to missing required key target");
  EXPECT_EQ(
      error_of("main", "listen", {{"event", 5}, {"target", any_target()}, {"handler", 1}}),
      "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(
      error_of("main", "listen", {{"event", "x"}, {"target", any_target()}, {"handler", -1}}),
      "invalid args `handler` for command `listen`: invalid value: integer `-1`, out of range");
  // None of the refused `listen` calls got as far as evaluating a script in the page.
  EXPECT_TRUE(page("main").scripts.empty());
}

TEST_F(Events, BadTargetShapesAreRefused) {
  const std::string kinds =
      "expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`";
  // The order of the tests shows in the answers: first that it is an object, then the kind, then
  // the label. `Tray` with a label is refused for its kind. Kinds are case-sensitive, so `any` is
  // unknown although `Any` is listed. A null label counts as mistyped, not as missing.
  const std::vector<std::pair<Json, std::string>> cases = {
      {"Any", "invalid type: string \"Any\", expected an event target object"},
      {Json::array({"Any"}), "invalid type: sequence, expected an event target object"},
      {Json::object(), "missing field `kind`"},
      {{{"kind", 3}}, "invalid type: integer `3`, expected the target kind as a string"},
      {{{"kind", "any"}}, "unknown variant `any`, " + kinds},
      {{{"kind", "Tray"}, {"label", "x"}}, "unknown variant `Tray`, " + kinds},
      {{{"kind", "Window"}}, "missing field `label`"},
      {{{"kind", "Webview"}, {"label", nullptr}},
       "invalid type: null, expected the label as a string"},
  };
  for (const auto& [target, reason] : cases) {
    EXPECT_EQ(error_of("main", "listen", {{"event", "x"}, {"target", target}, {"handler", 1}}),
              "invalid args `target` for command `listen`: " + reason);
    EXPECT_EQ(error_of("main", "emit_to", {{"target", target}, {"event", "x"}}),
              "invalid args `target` for command `emit_to`: " + reason);
  }
  EXPECT_TRUE(page("main").scripts.empty());
}

// The event travels as one JSON string literal that the page parses.
TEST(EventScripts, EmissionCarriesTheEventAsJsonText) {
  struct Row {
    std::string event;
    Json payload;
    std::vector<std::uint32_t> ids;
  };
  // A thousand opening brackets and as many closing ones: an empty array inside 999 others.
  const Json deep = Json::parse(std::string(1000, '[') + std::string(1000, ']'));
  const Row rows[] = {
      {"price:alert", {{"code", "2330"}, {"above", 600}}, {3, 5}},
      {"host://focus", nullptr, {1}},
      {"e", "a\u2028b</script>\"'", {2}},
      {"deep", deep, {4}},
  };
  // The text just before the literal; together with the last `, [`, which opens the id list, it
  // marks out the literal in the script.
  const std::string head = "fn && fn(";
  for (const auto& row : rows) {
    const std::string script = emit_script(row.event, row.payload, row.ids);
    const auto from = script.find(head);
    // Searched from the end, because a payload may itself contain these characters while the id
    // list comes after it.
    const auto to = script.rfind(", [");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The first parse undoes the script literal and gives a string; the second, below, reads the
    // event from that string. Skipping the first would hide an event written as a bare object.
    const Json literal = Json::parse(script.substr(from + head.size(), to - from - head.size()));
    ASSERT_TRUE(literal.is_string()) << row.event;
    EXPECT_EQ(Json::parse(literal.get<std::string>()),
              (Json{{"event", row.event}, {"payload", row.payload}}))
        << row.event;
    // `to` is at the comma, so the list starts at `to + 2`. For ids 3 and 5 the text `[3,5]` has
    // its closing bracket at `to + 6`, and the length is 6 - 1 = 5.
    EXPECT_EQ(Json::parse(script.substr(to + 2, script.find(']', to) - to - 1)), Json(row.ids));
    // A script literal of its own never holds U+2028 unescaped.
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
  }
}

TEST_F(Events, ListenAnswersIncreasingIdsAndRecordsTheListenerInTheCallingPage) {
  const auto first = listen("mini", "quote", any_target());
  const auto second = listen("mini", "quote", labelled("Window", "mini"));
  // Another page and another event name, yet the id must still be larger: the ids are increasing
  // across pages and not per page or per event.
  const auto third = listen("main", "other", any_target());
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);

  ASSERT_EQ(page("mini").scripts.size(), 2u);
  ASSERT_EQ(page("main").scripts.size(), 1u);
  EXPECT_EQ(page("mini").scripts[0], in_page(listen_script("quote", first, {Kind::Any, ""}, 77)));
  EXPECT_EQ(page("mini").scripts[1],
            in_page(listen_script("quote", second, {Kind::Window, "mini"}, 77)));
  EXPECT_EQ(page("main").scripts[0], in_page(listen_script("other", third, {Kind::Any, ""}, 77)));

  // What the listen script does in a page is tested by running it
  // (tests/backend/event_scripts_test.cpp).
}

TEST_F(Events, EmitReachesEveryListeningPageWithItsIds) {
  const auto a = listen("main", "quote", any_target());
  const auto b = listen("mini", "quote", labelled("Window", "mini"));
  const auto c = listen("mini", "quote", {{"kind", "App"}});
  // Same page, other name: its id must not turn up in the script expected for `mini` below.
  listen("mini", "other", any_target());
  const auto main_at = page("main").scripts.size();
  const auto mini_at = page("mini").scripts.size();

  EXPECT_EQ(call("main", "emit", {{"event", "quote"}, {"payload", {{"price", 601.5}}}}),
            Answer(Body(Json(nullptr))));
  EXPECT_EQ(scripts_since("main", main_at),
            std::vector<std::string>{emission("quote", {{"price", 601.5}}, {a})});
  // Two matching listeners in one page make one script with both ids, in the order they were
  // registered, not two scripts. `main` gets its own emission as well.
  EXPECT_EQ(scripts_since("mini", mini_at),
            std::vector<std::string>{emission("quote", {{"price", 601.5}}, {b, c})});

  // No payload is a null payload; a name nobody listens to evaluates nothing.
  call("main", "emit", {{"event", "quote"}});
  EXPECT_EQ(scripts_since("main", main_at).back(), emission("quote", nullptr, {a}));
  const auto before = page("main").scripts.size() + page("mini").scripts.size();
  call("main", "emit", {{"event", "nobody"}, {"payload", 1}});
  EXPECT_EQ(page("main").scripts.size() + page("mini").scripts.size(), before);
}

TEST_F(Events, UnlistenDropsTheEntryAndAnEmptySet) {
  const auto kept = listen("mini", "quote", any_target());
  const auto dropped = listen("mini", "quote", any_target());
  EXPECT_EQ(call("mini", "unlisten", {{"event", "quote"}, {"eventId", dropped}}),
            Answer(Body(Json(nullptr))));
  auto at = page("mini").scripts.size();
  call("main", "emit", {{"event", "quote"}, {"payload", 1}});
  EXPECT_EQ(scripts_since("mini", at), std::vector<std::string>{emission("quote", 1, {kept})});

  call("mini", "unlisten", {{"event", "quote"}, {"eventId", kept}});
  at = page("mini").scripts.size();
  call("main", "emit", {{"event", "quote"}, {"payload", 1}});
  // Both ways of sending are tried after the last entry is gone, since either could still find a
  // set that was left behind.
  call("main", "emit_to", {{"target", any_target()}, {"event", "quote"}, {"payload", 1}});
  EXPECT_TRUE(scripts_since("mini", at).empty());

  // Unlistening what is not there, or another page's entry, answers null and
  // changes nothing.
  const auto other = listen("main", "quote", any_target());
  // The answer is null whether or not something was removed, so only the emission that follows
  // shows that the entry of `main` survived an attempt from `mini`.
  EXPECT_EQ(call("mini", "unlisten", {{"event", "quote"}, {"eventId", other}}),
            Answer(Body(Json(nullptr))));
  EXPECT_EQ(call("mini", "unlisten", {{"event", "never"}, {"eventId", 999}}),
            Answer(Body(Json(nullptr))));
  at = page("main").scripts.size();
  call("mini", "emit", {{"event", "quote"}, {"payload", 1}});
  EXPECT_EQ(scripts_since("main", at), std::vector<std::string>{emission("quote", 1, {other})});
}

TEST_F(Events, EmitToAWindowReachesAnyListenersElsewhere) {
  const auto any = listen("mini", "quote", any_target());
  listen("mini", "quote", labelled("Window", "mini"));
  const auto at = page("mini").scripts.size();
  EXPECT_EQ(call("main", "emit_to",
                 {{"target", labelled("Window", "main")}, {"event", "quote"}, {"payload", 2}}),
            Answer(Body(Json(nullptr))));
  // What counts is the listener's target, not the page it lives in: the `Any` listener in `mini`
  // hears an event aimed at the window `main`, and the `Window` listener beside it does not.
  EXPECT_EQ(scripts_since("mini", at), std::vector<std::string>{emission("quote", 2, {any})});
}

TEST_F(Events, AWindowListenerHearsAnyLabelButNotWebview) {
  const auto id = listen("mini", "quote", labelled("Window", "mini"));
  auto at = page("mini").scripts.size();
  call("main", "emit_to", {{"target", labelled("AnyLabel", "mini")}, {"event", "quote"}});
  EXPECT_EQ(scripts_since("mini", at), std::vector<std::string>{emission("quote", nullptr, {id})});

  at = page("mini").scripts.size();
  // The first has the right label but another kind, the second the right kind but another label.
  // Neither may pass.
  call("main", "emit_to", {{"target", labelled("Webview", "mini")}, {"event", "quote"}});
  call("main", "emit_to", {{"target", labelled("Window", "main")}, {"event", "quote"}});
  EXPECT_TRUE(scripts_since("mini", at).empty());

  // A target of kind Any is a plain emit.
  call("main", "emit_to", {{"target", any_target()}, {"event", "quote"}, {"payload", 3}});
  // `at` is still the right starting point, as the two sends before added nothing.
  EXPECT_EQ(scripts_since("mini", at), std::vector<std::string>{emission("quote", 3, {id})});
}

TEST_F(Events, AFailingListenScriptFailsTheCommandAndRecordsNothing) {
  // Evaluation in `mini` now fails with this text, which the command must hand on unchanged as its
  // error.
  page("mini").fail_evaluate = "SyntaxError: unexpected token";
  EXPECT_EQ(
      error_of("mini", "listen", {{"event", "quote"}, {"target", any_target()}, {"handler", 1}}),
      "SyntaxError: unexpected token");
  // Evaluation works again before the emit, so the silence below means that no entry was recorded
  // and not that a script failed once more.
  page("mini").fail_evaluate.reset();
  const auto at = page("mini").scripts.size();
  call("main", "emit", {{"event", "quote"}, {"payload", 1}});
  EXPECT_TRUE(scripts_since("mini", at).empty());
}

TEST_F(Events, WindowSystemEventsGoToTheirWindowAndToAnyListeners) {
  const auto own = listen("mini", "host://move", labelled("Window", "mini"));
  const auto any = listen("main", "host://move", any_target());
  const auto other = listen("main", "host://move", labelled("Window", "main"));
  const Json position = {{"x", 10}, {"y", 20}};
  auto main_at = page("main").scripts.size();
  auto mini_at = page("mini").scripts.size();

  // Acts like an emission to the target `Window` with the label `mini`: `own` matches by kind and
  // label, `any` matches everything, and `other` is passed over although it listens for the same
  // name.
  events.emit_window_event("mini", "host://move", position);
  EXPECT_EQ(scripts_since("mini", mini_at),
            std::vector<std::string>{emission("host://move", position, {own})});
  EXPECT_EQ(scripts_since("main", main_at),
            std::vector<std::string>{emission("host://move", position, {any})});

  main_at = page("main").scripts.size();
  mini_at = page("mini").scripts.size();
  // Without a target `other` is reached too, and `main` gets a single script with both of its ids.
  events.emit_all("host://move", position);
  EXPECT_EQ(scripts_since("mini", mini_at),
            std::vector<std::string>{emission("host://move", position, {own})});
  EXPECT_EQ(scripts_since("main", main_at),
            std::vector<std::string>{emission("host://move", position, {any, other})});
}

TEST_F(Events, BackendReportsAreAddressedByWhatTheyAreAbout) {
  namespace we = platform::window_events;
  const auto own = listen("mini", "host://resize", labelled("Window", "mini"));
  listen("main", "host://resize", labelled("Window", "main"));  // about another window
  // Its target is the window `main`, while the report below is about `mini`. It is heard only
  // because creation is sent to everyone.
  const auto created = listen("main", "host://window-created", labelled("Window", "main"));
  auto main_at = page("main").scripts.size();
  auto mini_at = page("mini").scripts.size();

  events.window_event("mini", we::Resized{{800, 600}});
  EXPECT_EQ(scripts_since("mini", mini_at),
            std::vector<std::string>{
                emission("host://resize", {{"width", 800}, {"height", 600}}, {own})});
  EXPECT_TRUE(scripts_since("main", main_at).empty());

  // A new window is news for everyone, whatever window it is about.
  events.window_event("mini", we::Created{});
  EXPECT_EQ(
      scripts_since("main", main_at),
      std::vector<std::string>{emission("host://window-created", {{"label", "mini"}}, {created})});

  // The same size again is no news; a new one is.
  mini_at = page("mini").scripts.size();
  // The outcome depends on the reports before it: 800 by 600 was the last size told for `mini`,
  // and the creation report in between does not reset that. 640 by 480 differs and goes out.
  events.window_event("mini", we::Resized{{800, 600}});
  EXPECT_TRUE(scripts_since("mini", mini_at).empty());
  events.window_event("mini", we::Resized{{640, 480}});
  EXPECT_EQ(scripts_since("mini", mini_at),
            std::vector<std::string>{
                emission("host://resize", {{"width", 640}, {"height", 480}}, {own})});
}

TEST_F(Events, AClosedPageIsSkippedAndForgottenEntriesStayGone) {
  listen("mini", "quote", any_target());
  // From here until the window is created again there is no `mini` to look at, so the emit is
  // judged only by getting through.
  app.close("mini");
  call("main", "emit", {{"event", "quote"}, {"payload", 1}});  // must not touch the closed page

  platform::WindowSpec spec;
  spec.settings.label = "mini";
  ASSERT_TRUE(app.create_window(spec).has_value());
  // Drops what was registered under this label, so the new window, which shares the label but
  // never listened, is not handed the old listener's event.
  events.forget_page("mini");
  call("main", "emit", {{"event", "quote"}, {"payload", 1}});
  EXPECT_TRUE(page("mini").scripts.empty());
}

// A new page in a window starts with no listeners: neither a reload nor a
// page of another origin hears what the page before it listened for.
TEST_F(Events, ANewPageInheritsNoListeners) {
  // The first address is a reload of the same page, the second a page of another origin. The
  // listeners must be gone in both cases, so the origin alone does not decide.
  for (const char* next : {"https://korvel.tw/", "https://evil.example/"}) {
    listen("main", "quote", any_target());
    // The test never calls `forget_page` itself; it relies on the callback registered in SetUp.
    load("main", next);
    const auto at = page("main").scripts.size();
    call("mini", "emit", {{"event", "quote"}, {"payload", {{"price", 601}}}});
    EXPECT_EQ(scripts_since("main", at), std::vector<std::string>{}) << next;
    // Brings the service's page back, so that the next round and the listener after the loop are
    // again registered from it.
    load("main", "https://korvel.tw/");
  }
  // Shows that the silence above was not a dead page: a new listener is reached. An entry left
  // from an earlier round would appear as a further id and break the comparison.
  const auto id = listen("main", "quote", any_target());
  const auto at = page("main").scripts.size();
  call("mini", "emit", {{"event", "quote"}, {"payload", 2}});
  EXPECT_EQ(scripts_since("main", at), std::vector<std::string>{emission("quote", 2, {id})});
}

}  // namespace
}  // namespace korvel::facilities
