// The way back to a page: an answer goes with its message where it can and
// otherwise as a script, batched per page load and evaluated only in the
// load it is meant for.

#include "bridge/answer_route.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/answer_script.hpp"
#include "support/memory_backend.hpp"

namespace korvel::bridge {
namespace {

using Kind = platform::PageLoadEvent::Kind;

struct Sent {
  std::string label;
  std::uint64_t load;
  std::string script;
  bool operator==(const Sent&) const = default;
};

// The route sees the call's page and ids, and each kind of answer takes the
// message's way while its message is handled and a script's otherwise.
TEST(AnswerRoute, AnAnswerGoesWithItsMessageOrAsItsScript) {
  const Answer answers[] = {Answer(Body(Json{{"a", 1}})), Answer(Body(Bytes{1, 2})),
                            Answer(std::unexpected(Json("no")))};
  for (const bool with_message : {true, false}) {
    for (const auto& answer : answers) {
      std::vector<Sent> sent;
      AnswerRoute route([&](const std::string& label, std::uint64_t load, std::string script) {
        sent.push_back({label, load, std::move(script)});
      });
      if (with_message) {
        const auto reply = route.handle("main", 9, [&] { route.answer("main", 9, 3, 4, answer); });
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, answer_reply(3, 4, answer));
        EXPECT_TRUE(sent.empty());
      } else {
        route.answer("main", 9, 3, 4, answer);
        EXPECT_EQ(sent, (std::vector<Sent>{{"main", 9, answer_script(3, 4, answer)}}));
      }
    }
  }
}

struct ProgramRoute : ::testing::Test {
  test::MemoryApp app;
  PageLoads loads{app};
  AnswerRoute route{app, loads};

  void SetUp() override {
    platform::WindowSpec spec;
    spec.settings.label = "main";
    spec.url = "https://korvel.tw/";
    ASSERT_TRUE(app.create_window(spec).has_value());
  }
  std::uint64_t commit() {
    loads.page_load("main", {Kind::Committed, "https://korvel.tw/"});
    return loads.current("main")->load;
  }
  const std::vector<std::string>& scripts() { return app.window("main")->scripts; }
  static std::string batch(std::initializer_list<std::string_view> scripts) {
    std::string out;
    for (auto script : scripts)
      out += "try {\n" + std::string(script) + "\n} catch (e) { console.error(e); }\n";
    return PageLoads::guarded("https://korvel.tw", std::move(out));
  }
};

// What piles up before the UI thread gets to it reaches the page as one
// script, in order; nothing is evaluated before then.
TEST_F(ProgramRoute, ScriptsForAPageGoAsOneBatchOnTheUiThread) {
  const auto load = commit();
  route.answer("main", load, 1, 2, Answer(Body(Json(1))));
  route.evaluate("main", load, "two()");
  EXPECT_TRUE(scripts().empty());
  app.drain();
  EXPECT_EQ(
      scripts(),
      (std::vector<std::string>{batch({answer_script(1, 2, Answer(Body(Json(1)))), "two()"})}));
  route.evaluate("main", load, "three()");
  app.drain();
  EXPECT_EQ(scripts().back(), batch({"three()"}));
}

// An answer to a load that has ended is dropped, never run in the next one.
TEST_F(ProgramRoute, AnswersToAnEndedLoadAreDropped) {
  const auto first = commit();
  route.evaluate("main", first, "old()");
  const auto second = commit();
  route.evaluate("main", second, "new()");
  app.drain();
  EXPECT_EQ(scripts(), (std::vector<std::string>{batch({"new()"})}));
}

// An answer given while an earlier script for the page still waits goes
// after it as a script, so the page sees them in order.
TEST_F(ProgramRoute, AnAnswerWaitsBehindAnEarlierScript) {
  const auto load = commit();
  route.evaluate("main", load, "earlier()");
  const auto reply =
      route.handle("main", load, [&] { route.answer("main", load, 1, 2, Answer(Body(Json(1)))); });
  EXPECT_FALSE(reply.has_value());
  app.drain();
  EXPECT_EQ(
      scripts(),
      (std::vector<std::string>{batch({"earlier()", answer_script(1, 2, Answer(Body(Json(1))))})}));
}

}  // namespace
}  // namespace korvel::bridge
