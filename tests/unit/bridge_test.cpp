// Dispatch of page calls: origin rule, invoke key, permission table texts and
// routing, with the program's real permission table.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/answer_script.hpp"

namespace korvel::bridge {
namespace {

// Ends in a slash because the tests append paths to it directly, as in local + "mini".
constexpr std::string_view kService = "https://korvel.tw/";
// Mostly punctuation, so a step that altered the key on its way through JSON or a script would
// make it stop matching.
constexpr std::string_view kKey = "Kx0.-:+=^!/*?&<>()[]";

// Records what reaches it; handles "notify" only.
class TestFacility final : public Facility {
 public:
  struct Seen {
    std::string command;
    Json args;
  };
  // The vector is borrowed: it belongs to the test and must outlive every call made to the
  // facility.
  explicit TestFacility(std::vector<Seen>* seen, std::string prefix = "notification",
                        std::vector<std::string> scripts = {})
      : seen_(seen), prefix_(std::move(prefix)), scripts_(std::move(scripts)) {}
  std::string_view prefix() const override { return prefix_; }
  std::vector<std::string> page_scripts() const override { return scripts_; }
  void handle(std::string_view command, const Call& call, const Resolver& resolver) override {
    // The not-found text shows that a call got past the permission table and was turned down here,
    // as a refusal by the table reads differently.
    if (command != "notify") return resolver.reject(not_found_text(command));
    seen_->push_back({std::string(command), call.args()});
    resolver.resolve("notified");
  }

 private:
  std::vector<Seen>* seen_;
  std::string prefix_;
  std::vector<std::string> scripts_;
};

// Holds a bridge over the real permission table with one facility and a handler for the program's
// own commands. Both record what reaches them, so a test can check the answer and also whether a
// refused call was kept from its handler.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : bridge_(*settings::Url::parse(kService), build_permission_table(), std::string(kKey)) {
    bridge_.register_facility(std::make_unique<TestFacility>(&facility_calls_));
    bridge_.set_own_command_handler(
        [this](std::string_view name, const Call& call, const Resolver& resolver) {
          // False means the name is not one of the program's own, and the resolver is left
          // untouched; the bridge then answers that the command is not found.
          if (name != "open_mini_window") return false;
          own_calls_.push_back({call.label, call.args()});
          resolver.resolve(nullptr);
          return true;
        });
  }

  // The defaults carry the right key, the service's address and the main window, so a test changes
  // just the part it is about. The callback and error ids differ so that the two ways of answering
  // cannot be confused.
  static Call make_call(std::string command, std::string url = std::string(kService),
                        std::string window = "main", Json args = Json::object()) {
    Call call;
    call.command = std::move(command);
    call.callback = 1;
    call.error = 2;
    call.url = std::move(url);
    call.body = std::move(args);
    call.key = std::string(kKey);
    call.label = window;
    return call;
  }

  // The answer, or nullopt when the call went unanswered.
  std::optional<Answer> dispatch(Call call) {
    std::optional<Answer> answer;
    int answers = 0;
    // The resolver writes into locals of this function, so the tests rely on the bridge answering
    // before dispatch returns.
    bridge_.dispatch(std::move(call), Resolver([&](Answer a) {
                       ++answers;
                       answer = std::move(a);
                     }));
    // At most one rather than exactly one, because a call with a wrong key gets no answer.
    EXPECT_LE(answers, 1);
    return answer;
  }

  // Folds the three outcomes into one string, so that a table row can name its result. The
  // bracketed words stand for no answer and for success; other results are the error itself,
  // dumped as JSON when it is not a string.
  static std::string rejection(const std::optional<Answer>& answer) {
    if (!answer) return "<no answer>";
    if (*answer) return "<success>";
    return answer->error().is_string() ? answer->error().get<std::string>()
                                       : answer->error().dump();
  }

  Bridge bridge_;
  std::vector<TestFacility::Seen> facility_calls_;
  struct OwnCall {
    std::string window;
    Json args;
  };
  std::vector<OwnCall> own_calls_;
};

TEST_F(BridgeTest, ClassifiesPagesByTheServiceOrigin) {
  struct Row {
    std::string_view url;
    bool local;
  };
  // An explicit port 443 equals no port for https, and scheme and host ignore case, so those
  // spellings count as the service. In the backslash rows a browser takes the backslash for a
  // slash and ends the host there, while another reader may take all that precedes the @ for a
  // user name and see the service's host. Such addresses must come out remote.
  const Row rows[] = {
      {"https://korvel.tw/", true},
      {"https://korvel.tw/mini?x=1#top", true},
      {"https://korvel.tw:443/deep/path", true},
      {"HTTPS://KORVEL.TW/", true},
      {"apphost://localhost/index.html", true},
      {"apphost://localhost", true},
      {"http://korvel.tw/", false},           // other scheme
      {"https://korvel.tw:8443/", false},     // other port
      {"https://www.korvel.tw/", false},      // subdomain
      {"https://korvel.tw.evil.example/", false},
      {"https://evil.example/", false},       // other host
      {"apphost://elsewhere/", false},
      {"about:blank", false},
      {"not an address", false},
      {"", false},
      // Addresses that a browser reads with another host than GLib does.
      {"https://evil.example\\@korvel.tw/", false},
      {"https://evil.example\\\\@korvel.tw/", false},
      {"https://evil.example/\\@korvel.tw/", false},
      {"https://a@evil.example@korvel.tw/", false},
      {"https://korvel.tw\t.evil.example/", false},
      {"https://korvel.tw\n/", false},
      // Escapes in the user part stay there for every reader.
      {"https://evil.example%5C@korvel.tw/", true},
      {"https://a%40evil.example@korvel.tw/", true},
      {" https://korvel.tw/", false},
      {"https:korvel.tw/", false},
      {"https:///korvel.tw/", false},
      {"https://korvel.tw\\.evil.example/", false},
      // A path, whatever it holds, stays on the page's host.
      {"https://korvel.tw/\\..\\evil", true},
      {"https://korvel.tw/?q=a\\b", true},
  };
  // Twice over: the second round reads every address right after the one
  // before it was read and remembered.
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : rows) {
      // Asks twice in a row, so that a remembered answer has to equal the one first worked out.
      for (int read = 0; read < 2; ++read) {
        const PageOrigin origin = bridge_.classify(row.url);
        if (row.local) {
          EXPECT_TRUE(std::holds_alternative<LocalOrigin>(origin)) << row.url;
        } else {
          // Must be fatal, as std::get on the next line throws when the origin is local.
          ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(origin)) << row.url;
          // The address is kept exactly as given, even when it is malformed.
          EXPECT_EQ(std::get<RemoteOrigin>(origin).url, row.url);
        }
      }
    }
  }
}

TEST_F(BridgeTest, RegisteredLocalSchemesAreLocal) {
  // Read twice before the registration, so the answer is one remembered.
  EXPECT_TRUE(std::holds_alternative<RemoteOrigin>(bridge_.classify("korvel-content://x/a")));
  EXPECT_TRUE(std::holds_alternative<RemoteOrigin>(bridge_.classify("korvel-content://x/a")));
  // Registered in mixed case and asked for in lower case, so the comparison must ignore case. The
  // registration must also displace the remembered remote answer, or the next check would still
  // get it.
  bridge_.register_local_scheme("Korvel-Content");
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(bridge_.classify("korvel-content://x/a")));
}

TEST_F(BridgeTest, RefusesAndRoutesWithTheBridgeTexts) {
  struct Row {
    std::string command;
    std::string url;
    std::string window;
    std::string expected;  // rejection text, or "<success>"
  };
  const std::string local(kService);
  // A refusal names the command as the page sent it, while a not-found text for a facility command
  // has just the part after the bar. For example, `plugin:notification|is_permission_granted`
  // passes the table, reaches the facility under `notification` and comes back as
  // `is_permission_granted` not found. A plugin command without a bar is refused.
  const Row rows[] = {
      {"plugin:notification|notify", local, "main", "<success>"},
      {"plugin:notification|notify", local + "alerts/42", "mini", "<success>"},
      {"plugin:notification|notify", "http://korvel.tw/", "main",
       "Command plugin:notification|notify not allowed by ACL"},
      {"plugin:notification|notify", "https://www.korvel.tw/", "main",
       "Command plugin:notification|notify not allowed by ACL"},
      {"plugin:notification|notify", "https://korvel.tw:8443/", "main",
       "Command plugin:notification|notify not allowed by ACL"},
      {"plugin:notification|notify", local, "settings",
       "Command plugin:notification|notify not allowed by ACL"},
      {"plugin:window", local, "main", "Command plugin:window not allowed by ACL"},
      {"plugin:nosuch|thing", local, "main", "Command plugin:nosuch|thing not allowed by ACL"},
      {"plugin:Notification|notify", local, "main",
       "Command plugin:Notification|notify not allowed by ACL"},
      // In the table, but no facility registered under "window".
      {"plugin:window|internal_toggle_maximize", local, "main",
       "Command internal_toggle_maximize not found"},
      // In the table, but the facility has no such command.
      {"plugin:notification|is_permission_granted", local, "main",
       "Command is_permission_granted not found"},
      {"nosuch_command", local, "main", "Command nosuch_command not found"},
      {"open_mini_window", "https://evil.example/", "main",
       "Command open_mini_window not allowed by ACL"},
      {"open_mini_window", "http://korvel.tw/", "main",
       "Command open_mini_window not allowed by ACL"},
      {"open_mini_window", local, "main", "<success>"},
      {"open_mini_window", local + "mini", "mini", "<success>"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(rejection(dispatch(make_call(row.command, row.url, row.window))), row.expected)
        << row.command << " from " << row.url << " in " << row.window;
  }
  // Two rows for each handler expect success, so a count of 2 shows that no refused call slipped
  // through to it.
  EXPECT_EQ(facility_calls_.size(), 2U);
  EXPECT_EQ(own_calls_.size(), 2U);
}

TEST_F(BridgeTest, AllowedFacilityCallReachesTheFacility) {
  auto answer = dispatch(make_call("plugin:notification|notify", std::string(kService), "main",
                                   Json{{"options", {{"title", "2330 up 3%"}}}}));
  // Both layers are checked first because the next line dereferences them: the optional says that
  // an answer came, the expected that it was a success.
  ASSERT_TRUE(answer.has_value() && answer->has_value());
  // The two stars strip the optional and the expected, leaving the body, which holds either JSON
  // or raw bytes.
  EXPECT_EQ(std::get<Json>(**answer), "notified");
  ASSERT_EQ(facility_calls_.size(), 1U);
  EXPECT_EQ(facility_calls_[0].command, "notify");
  EXPECT_EQ(facility_calls_[0].args["options"]["title"], "2330 up 3%");
}

// The default payload is an empty object and must arrive as one, not as null.
TEST_F(BridgeTest, OwnCommandGetsItsArgumentsUnchanged) {
  ASSERT_TRUE(dispatch(make_call("open_mini_window", std::string(kService), "main"))->has_value());
  ASSERT_EQ(own_calls_.size(), 1U);
  EXPECT_EQ(own_calls_[0].window, "main");
  EXPECT_EQ(own_calls_[0].args, Json::object());
}

// The table allows this command from the service's page, so the call gets as far as the lookup and
// fails there, not as a refusal.
TEST_F(BridgeTest, WithoutOwnHandlerOwnCommandsAreNotFound) {
  Bridge bare(*settings::Url::parse(kService), build_permission_table(), std::string(kKey));
  std::optional<Answer> answer;
  bare.dispatch(make_call("open_mini_window"), Resolver([&](Answer a) { answer = std::move(a); }));
  EXPECT_EQ(rejection(answer), "Command open_mini_window not found");
}

TEST_F(BridgeTest, ThrowingFacilityIsAnsweredWithTheFailure) {
  // A bridge of its own, since the fixture's already has a facility under `notification`.
  Bridge bridge(*settings::Url::parse(kService), build_permission_table(), std::string(kKey));
  // "plugin:notification|show" is in the table, so the call reaches the facility.
  class Thrower final : public Facility {
   public:
    std::string_view prefix() const override { return "notification"; }
    void handle(std::string_view, const Call&, const Resolver&) override {
      throw std::runtime_error("facility blew up");
    }
  };
  bridge.register_facility(std::make_unique<Thrower>());
  std::optional<Answer> answer;
  bridge.dispatch(make_call("plugin:notification|show"),
                  Resolver([&](Answer a) { answer = std::move(a); }));
  // The exception's what() becomes the rejection text, so the page gets an answer and nothing
  // escapes from dispatch.
  EXPECT_EQ(rejection(answer), "facility blew up");
}

TEST_F(BridgeTest, WrongInvokeKeyIsDroppedWithOneLineThatHoldsNoKey) {
  // Among these are the right key less its last character, the right key with one more, and a
  // different text of the same 20 characters. Neither a prefix match nor a comparison of lengths
  // may let a call through.
  const std::string wrong_keys[] = {"", "Kx0.-:+=^!/*?&<>()[", "Kx0.-:+=^!/*?&<>()[]!",
                                    "zzzzzzzzzzzzzzzzzzzz"};
  for (const auto& wrong : wrong_keys) {
    Call call = make_call("open_mini_window");
    call.key = wrong;
    ::testing::internal::CaptureStderr();
    auto answer = dispatch(std::move(call));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The page gets no rejection either: a call with a wrong key is dropped without touching the
    // resolver.
    EXPECT_FALSE(answer.has_value()) << wrong;
    EXPECT_EQ(err, "korvel: dropped a call from the page in window `main`: wrong invoke key\n");
    EXPECT_EQ(err.find(kKey), std::string::npos);
    // An empty text is found at position 0 of any string, so this check can only be made for a key
    // that has characters.
    if (!wrong.empty()) {
      EXPECT_EQ(err.find(wrong), std::string::npos);
    }
  }
  // The calls named a command that the fixture's handler records, so an empty list shows that none
  // was run.
  EXPECT_TRUE(own_calls_.empty());
}

TEST_F(BridgeTest, RemotePagesMayFetchChannelData) {
  // Nothing was stored under id 9, so the call fails, but with the text of the fetch itself. That
  // shows it passed the permission check although the page is remote.
  auto answer = dispatch(make_call("plugin:__BRIDGE_CHANNEL__|fetch", "https://evil.example/",
                                   "main", Json{{"id", 9}}));
  EXPECT_EQ(rejection(answer), "data not found");
  // Other commands under the reserved prefix are governed by the table.
  EXPECT_EQ(rejection(dispatch(make_call("plugin:__BRIDGE_CHANNEL__|other", "https://evil.example/",
                                         "main", Json{{"id", 9}}))),
            "Command plugin:__BRIDGE_CHANNEL__|other not allowed by ACL");
}

// --- the transport's entry ---------------------------------------------------

class ReceiveTest : public BridgeTest {
 protected:
  // One script the bridge handed to the route, with the window and page load it was meant for.
  struct Evaluated {
    std::string label;
    std::uint64_t load;
    std::string script;
  };
  ReceiveTest() {
    // A route that records scripts instead of evaluating them in a window. The tests call
    // receive() outside the route's own message handling, so each answer arrives here as a script.
    bridge_.set_route(std::make_shared<AnswerRoute>(
        [this](const std::string& label, std::uint64_t load, std::string script) {
          evaluated_.push_back({label, load, std::move(script)});
        }));
  }
  // The load the messages come from; an answer must carry the same number to reach the page that
  // asked.
  static constexpr std::uint64_t kLoad = 41;
  // What the page of load kLoad at `url` in `main` posted reaches the bridge.
  void receive(std::string json, std::string url = std::string(kService)) {
    platform::PageMessage m;
    m.label = "main";
    m.posted = std::move(json);
    bridge_.receive(m, PageLoads::Page{kLoad, std::move(url), false});
  }
  // The key as a quoted and escaped JSON member, without braces, so each test can splice it into a
  // message of its own.
  static std::string key_member() { return "\"__invokeKey\":" + script_string(kKey); }
  std::vector<Evaluated> evaluated_;
};

TEST_F(ReceiveTest, AnswersACallInItsPage) {
  // The handler resolves with null, so the script runs callback 7 with null; id 8 is used for
  // errors.
  receive("{" + key_member() + R"(,"cmd":"open_mini_window","callback":7,"error":8,"payload":{}})");
  ASSERT_EQ(evaluated_.size(), 1U);
  EXPECT_EQ(evaluated_[0].label, "main");
  EXPECT_EQ(evaluated_[0].load, kLoad);
  EXPECT_EQ(evaluated_[0].script, "window.__BRIDGE_INTERNALS__.runCallback(7, null)");

  // The same message from another origin. Its key is right, so the refusal is still delivered to
  // the page, this time through error id 8.
  receive("{" + key_member() + R"(,"cmd":"open_mini_window","callback":7,"error":8,"payload":{}})",
          "https://evil.example/");
  ASSERT_EQ(evaluated_.size(), 2U);
  EXPECT_EQ(evaluated_[1].script,
            "window.__BRIDGE_INTERNALS__.runCallback(8, \"Command open_mini_window not allowed by "
            "ACL\")");
}

TEST_F(ReceiveTest, MalformedCallsAreAnsweredOnlyWithAKnownErrorIdAndTheRightKey) {
  // Without `cmd` the call cannot be dispatched, but its key and error id can be read, which is
  // enough to answer it.
  receive("{" + key_member() + R"(,"callback":7,"error":8,"payload":{}})");
  ASSERT_EQ(evaluated_.size(), 1U);
  EXPECT_EQ(evaluated_[0].script,
            "window.__BRIDGE_INTERNALS__.runCallback(8, \"malformed call: missing field `cmd`\")");

  // No error id to answer to.
  receive("{" + key_member() + R"(,"cmd":"x","callback":7,"payload":{}})");
  receive("not json");
  EXPECT_EQ(evaluated_.size(), 1U);

  // An error id but the wrong key, or none: dropped like any wrong-key call.
  for (const std::string json : {R"({"__invokeKey":"nope","callback":7,"error":8,"payload":{}})",
                                 R"({"callback":7,"error":8,"payload":{}})"}) {
    ::testing::internal::CaptureStderr();
    receive(json);
    // Both messages lack `cmd` as well, yet the line reports the key: the key is checked before a
    // malformed call is answered.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "korvel: dropped a call from the page in window `main`: wrong invoke key\n");
  }
  EXPECT_EQ(evaluated_.size(), 1U);
}

TEST_F(ReceiveTest, HostileMessagesAreAnsweredAsMalformedAndNeverThrow) {
  // 1e999 is beyond the largest double, about 1.8e308. Standing alone, it brings neither key nor
  // error id, so nothing can be answered.
  receive("1e999");
  // Here the number sits inside the payload of a call that is otherwise complete, so the key and
  // error id must still be found and the failure answered through id 8.
  receive("{" + key_member() +
          R"(,"cmd":"open_mini_window","callback":7,"error":8,"payload":[1e999]})");
  // Arrays nested 200000 deep: a reader that recursed once per level could run out of stack. The
  // message has no error id, so it must simply be dropped.
  receive(std::string(200000, '[') + std::string(200000, ']'));
  ASSERT_EQ(evaluated_.size(), 1U);
  EXPECT_EQ(evaluated_[0].script,
            "window.__BRIDGE_INTERNALS__.runCallback(8, \"malformed call: not JSON (a number out "
            "of range)\")");
}

// --- page scripts ------------------------------------------------------------

// What the scripts do in a page, and that the key and labels arrive in the
// right one, is tested by running them (tests/backend/page_scripts_test.cpp).
TEST_F(BridgeTest, PageScriptsHaveTheirValuesFilledInAndFacilitiesComeLastInOrder) {
  std::vector<TestFacility::Seen> unused;
  Bridge bridge(*settings::Url::parse(kService), build_permission_table(), std::string(kKey));
  bridge.register_facility(std::make_unique<TestFacility>(
      &unused, "notification", std::vector<std::string>{"/*n1*/", "/*n2*/"}));
  bridge.register_facility(
      std::make_unique<TestFacility>(&unused, "shell", std::vector<std::string>{"/*s1*/"}));

  const auto scripts = bridge.page_scripts("main");
  // More than the three facility scripts must be there, as the bridge adds its own ahead of them.
  // This also keeps end() - 3 below within range.
  ASSERT_GT(scripts.size(), 3U);
  for (const auto& text : scripts) {
    EXPECT_FALSE(text.empty());
    // This prefix marks a place where a value is to be filled in, so none may be left in a
    // finished script.
    EXPECT_EQ(text.find("__KORVEL_"), std::string::npos) << text.substr(0, 80);
  }
  // Facilities follow in the order they were registered, and each one's scripts keep their own
  // order.
  EXPECT_EQ(std::vector<std::string>(scripts.end() - 3, scripts.end()),
            (std::vector<std::string>{"/*n1*/", "/*n2*/", "/*s1*/"}));
  // The key is looked for as the quoted literal that script_string writes, and exactly one script
  // may hold it.
  EXPECT_EQ(std::ranges::count_if(scripts,
                                  [](const std::string& text) {
                                    return text.find(script_string(kKey)) != std::string::npos;
                                  }),
            1);
}

}  // namespace
}  // namespace korvel::bridge

namespace korvel::bridge {
namespace {

TEST(ScriptJson, WritesEveryKindOfValueAsDumpDoesWithTheLineSeparatorsEscaped) {
  // The integers include both 64-bit extremes; the lowest is written as a subtraction because its
  // digits alone do not fit the signed type. The object is given as b, a and comes out sorted as
  // a, b. A lone 0xff byte is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. U+2028 and
  // U+2029 are escaped because older JavaScript engines take them for line ends inside a string
  // literal.
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "null"},
      {true, "true"},
      {false, "false"},
      {Json(0u), "0"},
      {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Json(-1), "-1"},
      {Json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {Json(1.5), "1.5"},
      {Json("a\u2028b\u2029c\"d"), "\"a\\u2028b\\u2029c\\\"d\""},
      {Json::array({1, "x", nullptr}), "[1,\"x\",null]"},
      {Json{{"b", true}, {"a", Json::object()}}, "{\"a\":{},\"b\":true}"},
      {Json(std::string("\xff")), "\"\xef\xbf\xbd\""},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(script_json(value), text) << value.dump();
    // Strings are left out because the escaped line separators make script_json differ from dump
    // on purpose. The replace handler is passed so that dump substitutes invalid UTF-8 instead of
    // throwing.
    if (!value.is_string()) {
      EXPECT_EQ(script_json(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }
}

}  // namespace
}  // namespace korvel::bridge
