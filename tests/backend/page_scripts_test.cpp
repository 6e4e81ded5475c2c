// The bridge's page scripts and those of the facilities the program gives
// every page (path, events, window, webview), run in JavaScriptCore (the web
// view's engine) against the real Bridge: page messages go to
// Bridge::receive, answers and channel messages come back as scripts
// evaluated in the same page.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/answer_script.hpp"
#include "facilities/event/event_facility.hpp"
#include "facilities/path/path_facility.hpp"
#include "platform/gtk/xdg_directories.hpp"
#include "facilities/webview/webview_facility.hpp"
#include "facilities/window/window_facility.hpp"
#include "support/js_page.hpp"
#include "support/memory_backend.hpp"

namespace korvel::bridge {
namespace {

// Doubles as the address the bridge serves and as the default page address in pump, so calls count
// as coming from the service's own page unless a test passes another address.
constexpr std::string_view kService = "https://korvel.tw/";
// Mixes in punctuation that would matter to a script if the key were written there unquoted. It
// holds no quote or backslash, so it reads the same inside JSON text and a plain find(kKey) can
// search scripts and dumps for it.
constexpr std::string_view kKey = "Kx0.-:+=^!/*?&<>()[]";
// An arbitrary load number. pump hands it to the bridge with each message, and the route checks
// that the answer carries the same one back.
constexpr std::uint64_t kLoad = 7;

// Streams through a channel: two small messages, a large one, raw bytes
// small and large, then closes.
class StreamFacility final : public Facility {
 public:
  // The hub must be the bridge's own, because the page fetches held messages through the bridge,
  // which looks in that hub.
  explicit StreamFacility(std::shared_ptr<ChannelHub> hub) : hub_(std::move(hub)) {}
  std::string_view prefix() const override { return "notification"; }
  void handle(std::string_view command, const Call& call, const Resolver& resolver) override {
    if (command != "notify") return resolver.reject(not_found_text(command));
    // A bad channel argument rejects the call with the reader's own text. The page sees that text
    // unchanged, as the 'nope' case in the channel test expects.
    auto channel = read_channel_arg(call.args(), "onEvent", command, call, hub_);
    if (!channel) return resolver.reject(channel.error());
    channel->send("first");
    // Ten characters over the inline limit, so the message is held in the hub for the page to
    // fetch, and the page script must wait for it before delivering later ones.
    channel->send(std::string(kChannelInlineLimit + 10, 'L'));
    channel->send_bytes({1, 2, 3});
    channel->send_bytes(Bytes(kChannelInlineLimit + 1, 7));
    // A small message right behind a held one. It reaches the page at once but must not overtake
    // index 3, which still needs a fetch.
    channel->send(Json{{"last", true}});
    // Closing shows up in the page as one more numbered entry, { end: true, index: 5 }, after the
    // five messages numbered 0 to 4.
    channel->close();
    resolver.resolve("streamed");
  }

 private:
  std::shared_ptr<ChannelHub> hub_;
};

class PageScripts : public ::testing::Test {
 protected:
  PageScripts()
      : loads_(app_),
        bridge_(*settings::Url::parse(kService), build_permission_table(), std::string(kKey)) {
    // The channel stand-in goes first, so it takes the notification commands.
    bridge_.register_facility(std::make_unique<StreamFacility>(bridge_.channels()));
    bridge_.register_facility(
        std::make_unique<facilities::PathFacility>("com.korvel.desktop", directories_));
    bridge_.register_facility(std::make_unique<facilities::EventFacility>(loads_));
    bridge_.register_facility(std::make_unique<facilities::WindowFacility>(app_));
    bridge_.register_facility(
        std::make_unique<facilities::WebviewFacility>(app_, *settings::Url::parse(kService)));
    // Returning false tells the bridge that the command is not one of the program's own, which
    // leads to the "not found" rejection that nosuch_command gets.
    bridge_.set_own_command_handler([](std::string_view name, const Call&, const Resolver& r) {
      if (name != "open_mini_window") return false;
      r.resolve(nullptr);
      return true;
    });
    // Answers run in the page at once, inside Bridge::receive, so a script may post further
    // messages while pump is still working through a batch. The lambda keeps a bare pointer to the
    // fixture.
    bridge_.set_route(std::make_shared<AnswerRoute>(
        [this](const std::string& label, std::uint64_t load, std::string script) {
          EXPECT_EQ(load, kLoad);
          EXPECT_EQ(label, "main");
          evaluate(script);
        }));
    // Twice: injecting again must change nothing.
    for (int round = 0; round < 2; ++round)
      for (const auto& script : bridge_.page_scripts("main")) evaluate(script);
    evaluate("I = window.__BRIDGE_INTERNALS__;");
  }

  // All calls share one page, so a var declared in one call can be read by the next. Promise
  // handlers queued by one call have run by the time the next one reads their results.
  Json evaluate(std::string_view code) { return page_.evaluate(code); }

  // Hands what the page posted to the bridge, as the transport does, until
  // the page posts nothing more.
  void pump(std::string_view url = kService) {
    // An answer can make the page post again, as a channel does when it fetches a held message, so
    // one pass is not enough. The bound turns an endless exchange into a failure instead of a
    // hang.
    for (int round = 0; round < 20; ++round) {
      const Json messages = evaluate("takePosted()");
      if (messages.empty()) return;
      for (const auto& record : messages) {
        platform::PageMessage message;
        message.label = "main";
        message.posted = record["json"].get<std::string>();
        // A raw payload travels as two items, the JSON head and then the body in base64. Any other
        // message is a single JSON string.
        if (record.contains("bytes")) {
          message.posted = std::vector<platform::PageMessage::Item>{
              record["json"].get<std::string>(), record["base64"].get<std::string>()};
        }
        bridge_.receive(message, PageLoads::Page{kLoad, std::string(url), false});
      }
    }
    ADD_FAILURE() << "the page kept posting";
  }

  // Members are built in this order and destroyed in reverse. loads_ takes app_, and the
  // facilities inside bridge_ use app_, directories_ and loads_, so bridge_ has to stay last; its
  // route also evaluates in page_.
  test::JsPage page_;
  test::MemoryApp app_;
  gtk::XdgDirectories directories_;
  PageLoads loads_;
  Bridge bridge_;
};

// The fixture has already injected the scripts twice, so each value checked here also shows that
// the second injection neither threw nor replaced anything.
TEST_F(PageScripts, DefineReadOnlyGlobalsOnce) {
  EXPECT_EQ(evaluate("window.isDesktopHost"), true);
  EXPECT_EQ(evaluate("I.metadata"), (Json{{"currentWindow", {{"label", "main"}}},
                                          {"currentWebview", {{"label", "main"}}}}));
  EXPECT_EQ(evaluate("I.__BRIDGE_PATTERN__"), (Json{{"pattern", "brownfield"}}));
  EXPECT_EQ(evaluate("Object.isFrozen(I.__BRIDGE_PATTERN__) && Object.isFrozen(I.metadata)"), true);
  EXPECT_EQ(evaluate("I.plugins.path"), (Json{{"sep", "/"}, {"delimiter", ":"}}));
  // The whole path becomes a single URL segment. The slashes turn into %2F, and the question mark
  // into %3F, which would otherwise start a query and cut the file name short.
  EXPECT_EQ(evaluate("I.convertFileSrc('/a b/c?.png')"), "asset://localhost/%2Fa%20b%2Fc%3F.png");
  EXPECT_EQ(evaluate("I.convertFileSrc('x', 'stream')"), "stream://localhost/x");

  // Pages may rely on which of them a for-in loop or Object.keys sees.
  struct Row {
    // Pasted into the script as an expression, so it can be a path such as I.plugins, while name
    // goes in as a quoted string.
    std::string object;
    std::string name;
    bool enumerable;
  };
  const Row rows[] = {
      {"I", "invoke", true},
      {"I", "transformCallback", true},
      {"I", "unregisterCallback", true},
      {"I", "runCallback", true},
      {"I", "arrayBufferFromBase64", true},
      {"I", "callbacks", true},
      {"I", "channelDeliver", true},
      {"I", "convertFileSrc", true},
      {"I", "ipc", true},
      {"I", "postMessage", true},
      {"I", "metadata", true},
      {"I", "plugins", true},
      {"I", "__BRIDGE_PATTERN__", true},
      {"I", "defineReadOnly", false},
      {"I.plugins", "path", true},
      {"window", "isDesktopHost", true},
      {"window", "__BRIDGE_INTERNALS__", false},
      {"window", "__internal_unstable_listeners_function_id__", true},
      {"window", "__BRIDGE_EVENT_INTERNALS__", false},
      {"window", "__bridgeDragRegions", false},
      {"window", "print", true},
      {"window.__BRIDGE_EVENT_INTERNALS__", "registerListener", true},
      {"window.__BRIDGE_EVENT_INTERNALS__", "unregisterListener", true},
  };
  for (const auto& row : rows) {
    // Only own properties are looked up. A missing one gives no descriptor and hence no array, so
    // the comparison fails with the row's name instead of throwing. A getter would fail too, as
    // its descriptor has no writable field.
    const Json d = evaluate("(function () { var d = Object.getOwnPropertyDescriptor(" + row.object +
                            ", '" + row.name + "'); return d && [d.writable, d.configurable," +
                            " d.enumerable]; })()");
    EXPECT_EQ(d, (Json{false, false, row.enumerable})) << row.object << "." << row.name;
  }
  EXPECT_EQ(evaluate("Object.isFrozen(window.__BRIDGE_EVENT_INTERNALS__)"), true);
  // Strict mode is needed to see the refusal: in sloppy code the assignment to a read-only
  // property is ignored without an error.
  EXPECT_EQ(evaluate("(function () { 'use strict'; try { I.invoke = null; return 'assigned'; }"
                     " catch (e) { return e instanceof TypeError; } })()"),
            true);
}

TEST_F(PageScripts, InvokeResolvesAndRejectsThroughTheBridge) {
  evaluate(R"JS(
    var outcome = {};
    I.invoke('open_mini_window').then(function (v) { outcome.local = v; });
    I.invoke('nosuch_command', { a: 1 }).catch(function (e) { outcome.unknown = e; });
  )JS");
  pump();
  // The unknown command rejects with a plain string, not an Error object, and pages can compare it
  // directly.
  EXPECT_EQ(evaluate("outcome"),
            (Json{{"local", nullptr}, {"unknown", "Command nosuch_command not found"}}));
  // Both callbacks of each call are gone.
  EXPECT_EQ(evaluate("I.callbacks.size"), 0);

  // The same command that just succeeded is refused for a page on the www host. The host has to
  // match the service's exactly; being a subdomain is not enough.
  evaluate("I.invoke('open_mini_window').catch(function (e) { outcome.remote = e; });");
  pump("https://www.korvel.tw/");
  EXPECT_EQ(evaluate("outcome.remote"), "Command open_mini_window not allowed by ACL");
}

TEST_F(PageScripts, WrongKeyLeavesThePromisePending) {
  // This bridge differs from the fixture's in its key and answers every command, so if the key
  // check let the message through, the promise would settle and the test would notice.
  Bridge other(*settings::Url::parse(kService), build_permission_table(), "another key 01234567");
  other.set_own_command_handler([](std::string_view, const Call&, const Resolver& r) {
    r.resolve(nullptr);
    return true;
  });
  other.set_route(std::make_shared<AnswerRoute>(
      [this](const std::string&, std::uint64_t, std::string script) { evaluate(script); }));
  evaluate(
      "var settled = false; I.invoke('open_mini_window').then(function () { settled = true; },"
      " function () { settled = true; });");
  // Taken by hand instead of with pump, which would give the message to bridge_, whose key
  // matches.
  const Json messages = evaluate("takePosted()");
  ASSERT_EQ(messages.size(), 1U);
  platform::PageMessage message;
  message.label = "main";
  message.posted = messages[0]["json"].get<std::string>();
  ::testing::internal::CaptureStderr();
  other.receive(message, PageLoads::Page{kLoad, std::string(kService), false});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluate("settled"), false);
  EXPECT_NE(err.find("wrong invoke key"), std::string::npos);
  // The log names the problem but must not print the key that the page sent.
  EXPECT_EQ(err.find(kKey), std::string::npos);
}

TEST_F(PageScripts, KeyStaysOutOfReachOfPageHooks) {
  // Each hook records what it is handed, so building the message through any of these replaceable
  // functions would leave the key in seen. The setter catches a plain assignment of __invokeKey to
  // an object, which a property written in an object literal does not trigger. inHook stops toJSON
  // from calling itself through realStringify.
  const Json seen = evaluate(R"JS(
    var seen = [];
    var realStringify = JSON.stringify;
    JSON.stringify = function (v, r, s) { seen.push(realStringify(v)); return realStringify(v, r, s); };
    var inHook = false;
    Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value: function () {
      if (!inHook) { inHook = true; seen.push(realStringify(this)); inHook = false; }
      return this; } });
    var realSubstring = String.prototype.substring;
    String.prototype.substring = function (a, b) { seen.push(String(this)); return realSubstring.call(this, a, b); };
    Object.defineProperty(Object.prototype, '__invokeKey', { configurable: true,
      set: function (v) { seen.push('setter ' + v); } });
    I.invoke('open_mini_window', { x: { y: 1 } });
    delete Object.prototype.toJSON;
    delete Object.prototype.__invokeKey;
    JSON.stringify = realStringify;
    String.prototype.substring = realSubstring;
    seen
  )JS");
  // Without at least one recorded value the loop below would pass with nothing checked. The
  // payload itself is expected to go through a hook.
  ASSERT_FALSE(seen.empty());
  for (const auto& text : seen) EXPECT_EQ(text.dump().find(kKey), std::string::npos) << text;

  // Reads the page's own list of posted texts, because the order of the fields matters below and
  // parsing would hide it.
  const Json posted = evaluate("posted.map(function (p) { return JSON.parse(p); })");
  ASSERT_EQ(posted.size(), 1U);
  EXPECT_EQ(posted[0]["__invokeKey"], kKey);
  EXPECT_EQ(posted[0]["payload"], (Json{{"x", {{"y", 1}}}}));
  // The key goes first and the payload last, so an oversized message can
  // still be answered.
  const std::string text = evaluate("posted[0]").get<std::string>();
  EXPECT_TRUE(text.starts_with("{\"__invokeKey\":")) << text;
  EXPECT_NE(text.rfind("\"payload\":"), std::string::npos);
  EXPECT_GT(text.rfind("\"payload\":"), text.find("\"error\":"));
}

TEST_F(PageScripts, BinaryPayloadsTravelRawAndOthersAreConverted) {
  evaluate(R"JS(
    I.invoke('raw', new Uint16Array([1, 258]).subarray(1));
    I.invoke('raw', [1, 2, 300]);
    I.invoke('raw', new Uint8Array([9, 8]).buffer);
    I.invoke('conv', {
      m: new Map([['a', 1], ['b', new Uint8Array([5])]]),
      u: new Uint8Array([1, 2]),
      b: new Uint8Array([3]).buffer,
      c: { __BRIDGE_TO_IPC_KEY__: function () { return 'converted'; } },
      d: new Date(0)
    }, { headers: { 'X-Trace': 'abc' } });
    I.invoke('conv', new Map([['k', 'v']]));
  )JS");
  const Json records = evaluate("takePosted()");
  ASSERT_EQ(records.size(), 5U);
  // 258 is 0x0102, stored low byte first as 2, 1. The subarray starts two bytes into its buffer,
  // so sending the whole buffer would wrongly put 1, 0 in front.
  EXPECT_EQ(records[0]["bytes"], (Json{2, 1}));
  // A plain array of numbers given as the whole payload is sent as bytes too, each cut to eight
  // bits: 300 - 256 = 44.
  EXPECT_EQ(records[1]["bytes"], (Json{1, 2, 44}));
  EXPECT_EQ(records[2]["bytes"], (Json{9, 8}));
  // The base64 text is what the bridge really reads, so the first three records are decoded by the
  // program's own reader and compared with the bytes the page meant to send.
  for (int i = 0; i < 3; ++i) {
    platform::PageMessage m;
    m.posted = std::vector<platform::PageMessage::Item>{records[i]["json"].get<std::string>(),
                                                        records[i]["base64"].get<std::string>()};
    auto call = read_call_message(m);
    ASSERT_TRUE(call.has_value()) << call.error().text;
    EXPECT_EQ(std::get<Bytes>(call->body), records[i]["bytes"].get<Bytes>());
  }
  platform::PageMessage conv;
  conv.posted = records[3]["json"].get<std::string>();
  auto call = read_call_message(conv);
  ASSERT_TRUE(call.has_value()) << call.error().text;
  // Inside an object, binary values become arrays of numbers and a Map becomes an object, at every
  // depth. The object with __BRIDGE_TO_IPC_KEY__ is replaced by what that method returns, and the
  // Date is written by its own toJSON.
  EXPECT_EQ(call->args(), (Json{{"m", {{"a", 1}, {"b", {5}}}},
                                {"u", {1, 2}},
                                {"b", {3}},
                                {"c", "converted"},
                                {"d", "1970-01-01T00:00:00.000Z"}}));
  EXPECT_EQ(call->headers.at("X-Trace"), "abc");
  // A Map as the whole payload is converted like a nested one and does not take the raw path.
  EXPECT_EQ(Json::parse(records[4]["json"].get<std::string>())["payload"], (Json{{"k", "v"}}));

  // A payload that cannot be written rejects and leaves no callbacks behind.
  evaluate(
      "var before = I.callbacks.size, failed = null; I.invoke('x', { big: 1n })"
      ".catch(function (e) { failed = String(e); });");
  EXPECT_NE(evaluate("failed"), nullptr);
  // Compared with the earlier count and not with zero, because the five calls above were never
  // answered and still hold their callbacks.
  EXPECT_EQ(evaluate("I.callbacks.size === before"), true);
}

TEST_F(PageScripts, PayloadsAreWrittenAlikeWhateverTheirShape) {
  // Plain payloads skip the replacer; every other shape must still be
  // converted, wherever in the payload it sits.
  evaluate(R"JS(
    var reads = 0;
    var deep = { m: new Map([['k', 1]]) };
    for (var i = 0; i < 40; i++) deep = { d: deep };
    var plainDeep = 'end';
    for (var j = 0; j < 40; j++) plainDeep = [plainDeep];
    var long = [];
    for (var n = 0; n < 1500; n++) long.push(n % 3);
    long.push(new Map([['last', true]]));
    var bare = Object.create(null);
    bare.m = new Map([['k', 'v']]);
    function Quote() { this.code = '2330'; }
    Quote.prototype.__BRIDGE_TO_IPC_KEY__ = function () { return 'quote ' + this.code; };
    var holes = [1, , 3];
    holes.extra = new Map();
    var payloads = [
      { s: 'x'.repeat(5), n: 1.5, b: false, z: null, u: undefined, f: function () {} },
      { a: [1, 'two', { three: [3] }] },
      { a: [1, new Uint8Array([2])] },
      { get g() { reads++; return new Map([['g', 1]]); } },
      { t: { toJSON: function () { return new Map([['t', 2]]); } } },
      { q: new Quote() },
      { bare: bare },
      { holes: holes },
      { deep: deep },
      { plainDeep: plainDeep },
      { long: long }
    ];
    payloads.forEach(function (p) { I.invoke('conv', p); });
  )JS");
  // The payloads are read back in the order they were sent, so calls[i] belongs to want[i].
  const Json calls = evaluate("takeCalls().map(function (c) { return c.payload; })");
  Json deep = {{"m", {{"k", 1}}}};
  Json plain_deep = "end";
  for (int i = 0; i < 40; ++i) {
    deep = Json{{"d", deep}};
    // Json::array states that a one-element array is meant. Braces around a single Json value can
    // be taken as a plain copy by some compilers.
    plain_deep = Json::array({plain_deep});
  }
  Json long_array = Json::array();
  // The Map sits at index 1500, behind 1500 plain numbers, so a check that looked only at the
  // start of a long array would miss it and the last element would come out wrong.
  for (int n = 0; n < 1500; ++n) long_array.push_back(n % 3);
  long_array.push_back(Json{{"last", true}});
  // Some rows show rules of JSON itself: undefined and function members vanish from the first
  // payload, and the hole in [1, , 3] becomes null while the array's extra named member is
  // dropped.
  const Json want[] = {
      {{"s", "xxxxx"}, {"n", 1.5}, {"b", false}, {"z", nullptr}},
      {{"a", {1, "two", {{"three", {3}}}}}},
      {{"a", {1, {2}}}},
      {{"g", {{"g", 1}}}},
      {{"t", {{"t", 2}}}},
      {{"q", "quote 2330"}},
      {{"bare", {{"m", {{"k", "v"}}}}}},
      {{"holes", {1, nullptr, 3}}},
      {{"deep", deep}},
      {{"plainDeep", plain_deep}},
      {{"long", long_array}},
  };
  ASSERT_EQ(calls.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(calls[i], want[i]) << "payload " << i;
  // A getter runs once, as JSON.stringify alone would run it.
  EXPECT_EQ(evaluate("reads"), 1);

  // A cycle still rejects and leaves no callbacks behind.
  evaluate(
      "var cyclic = {}; cyclic.self = cyclic; var before = I.callbacks.size, failed = null;"
      "I.invoke('x', cyclic).catch(function (e) { failed = String(e); });");
  EXPECT_NE(evaluate("failed"), nullptr);
  EXPECT_EQ(evaluate("I.callbacks.size === before"), true);
}

TEST_F(PageScripts, RawAnswersArriveAsArrayBuffers) {
  // The second argument makes the callback serve once, which is why its id is gone at the end of
  // the test.
  evaluate("var got; var id = I.transformCallback(function (d) { got = d; }, true);");
  const auto id = evaluate("id").get<std::uint32_t>();
  Bytes bytes(1 << 16);
  // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, every run of
  // 256 bytes holds each byte value once.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  evaluate(answer_script(id, 0, Answer(Body(bytes))));
  EXPECT_EQ(evaluate("got instanceof ArrayBuffer"), true);
  EXPECT_EQ(evaluate("Array.from(new Uint8Array(got))"), Json(bytes));
  EXPECT_EQ(evaluate("I.callbacks.has(id)"), false);
}

TEST_F(PageScripts, AnswersGoToTheCallbackOrTheErrorCallback) {
  // pair registers a fresh success and error callback and returns their ids, as a call does. The
  // recorded tag tells which of the two ran.
  evaluate(R"JS(
    var answers = [];
    function pair() {
      var call = { ok: null, error: null };
      call.ok = I.transformCallback(function (v) { answers.push(['ok', v]); }, true);
      call.error = I.transformCallback(function (v) { answers.push(['error', v]); }, true);
      return call;
    }
  )JS");
  struct Row {
    Answer answer;
    Json seen;
  };
  // Holds characters that JSON may leave as they are but that can break a script's text: the
  // separators U+2028 and U+2029, a closing script tag, a quote, a backslash and a line break.
  const std::string odd = "a\u2028b\u2029c</script>\"\\\n";
  // In the invalid text, 0xC3 announces a two-byte character but "(" cannot continue it. Only the
  // first byte is replaced, by U+FFFD (EF BF BD), and the bracket survives.
  const Row rows[] = {
      {Answer(Body(Json{{"a", {1, 2}}})), {"ok", {{"a", {1, 2}}}}},
      {Answer(Body(Json(nullptr))), {"ok", nullptr}},
      {Answer(Body(Json(odd))), {"ok", odd}},
      // Invalid UTF-8 in an answer arrives replaced, not as a broken script.
      {Answer(Body(Json(std::string("bad \xC3(", 6)))), {"ok", "bad \xEF\xBF\xBD("}},
      {Answer(std::unexpected(Json("Command x not found"))), {"error", "Command x not found"}},
  };
  for (const auto& row : rows) {
    const Json ids = evaluate("answers = []; var call = pair(); call");
    evaluate(answer_script(ids["ok"].get<std::uint32_t>(), ids["error"].get<std::uint32_t>(),
                           row.answer));
    // The outer array holds exactly one entry, so this also fails if both callbacks ran or one ran
    // twice.
    EXPECT_EQ(evaluate("answers"), Json::array({row.seen})) << row.seen;
    // Only the callback that ran is gone.
    const bool failed = row.seen[0] == "error";
    // After a success the pair reads [false, true], after an error [true, false]. The callback
    // that did not run is still registered, and removing it is left to the caller.
    EXPECT_EQ(evaluate("[I.callbacks.has(call.ok), I.callbacks.has(call.error)]"),
              (Json{failed, !failed}))
        << row.seen;
  }
  // The largest id a callback can have is written in full.
  evaluate("I.callbacks.set(4294967295, function (v) { answers = [['max', v]]; })");
  // 4294967295 is the largest 32-bit unsigned value. Written as a signed number it would come out
  // as -1 and find no callback.
  evaluate(answer_script(4294967295U, 0, Answer(Body(Json(true)))));
  EXPECT_EQ(evaluate("answers"), Json::array({Json{"max", true}}));
}

// An answer that comes back as the reply to the call's message reaches the
// page as the same answer run as a script does; other replies (none yet)
// are passed over.
TEST_F(PageScripts, RepliesAnswerAsScriptsDo) {
  evaluate(R"JS(
    var answers = [];
    function record(v) {
      answers.push(v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v);
    }
  )JS");
  struct Row {
    Answer answer;
  };
  Bytes bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  // The empty body must still arrive as an ArrayBuffer of length 0, recorded as { bytes: [] }, and
  // not as null or as no answer at all.
  const Row rows[] = {
      {Answer(Body(Json{{"a", {1, 2}}, {"b", nullptr}}))},
      {Answer(Body(Json("a\u2028b\u2029c</script>\"\\\n")))},
      {Answer(Body(Json(std::string("bad \xC3(", 6))))},
      {Answer(Body(Json(-0.5)))},
      {Answer(Body(bytes))},
      {Answer(Body(Bytes{}))},
      {Answer(std::unexpected(Json("Command x not found")))},
  };
  for (const auto& row : rows) {
    std::vector<Json> seen;
    // The script pass runs first and sets the standard for the reply pass. Each pass registers new
    // callbacks, since the ones that ran are used up.
    for (const bool replied : {false, true}) {
      evaluate(R"JS(
        answers = [];
        var ok = I.transformCallback(record, true);
        var error = I.transformCallback(function (v) { record({ error: v }); }, true);
      )JS");
      const auto ok = evaluate("ok").get<std::uint32_t>();
      const auto error = evaluate("error").get<std::uint32_t>();
      if (replied) {
        evaluate("replies.push(" + script_string(answer_reply(ok, error, row.answer)) +
                 ");"
                 "I.postMessage({ cmd: 'x', callback: ok, error: error, payload: {} });");
      } else {
        evaluate(answer_script(ok, error, row.answer));
      }
      seen.push_back(evaluate("answers"));
    }
    // Two empty lists would also be equal, so this makes sure that an answer was seen at all.
    EXPECT_EQ(seen[0].size(), 1U) << seen[0];
    EXPECT_EQ(seen[1], seen[0]);
  }
  // A reply that carries no answer leaves the callbacks waiting.
  for (const char* reply : {"undefined", "null", "42", "({})"}) {
    // Each reply is pasted in as a JavaScript expression. The same id serves for success and
    // error, so a run of either kind would show up in answers.
    evaluate(std::string("answers = []; var ok = I.transformCallback(record, true);"
                         "replies.push(") +
             reply +
             ");"
             "I.postMessage({ cmd: 'x', callback: ok, error: ok, payload: {} });");
    EXPECT_EQ(evaluate("answers"), Json::array()) << reply;
    EXPECT_EQ(evaluate("I.callbacks.has(ok)"), true) << reply;
  }
}

TEST(PageScriptText, TheKeyIsOnlyInTheTransportAndTheLabelArrivesAsWritten) {
  // Quotes of both kinds, a backslash, a line separator and a closing script tag: each could end
  // the string or the script early if the label were pasted in without escaping.
  const std::string label = "ma\"in\u2028</script>web\\view'";
  Bridge bridge(*settings::Url::parse(kService), build_permission_table(), std::string(kKey));
  test::JsPage page;
  // Uses a bare page and not the fixture, which would already have run every script, because the
  // scripts have to be watched one at a time.
  for (const auto& script : bridge.page_scripts(label)) {
    // The transport script is recognised by its effect: it is the one after which postMessage
    // first exists. The typeof test comes first because the in operator throws while the internals
    // object is undefined.
    const bool had_transport = page.evaluate(
                                   "typeof window.__BRIDGE_INTERNALS__ === 'object' &&"
                                   " 'postMessage' in window.__BRIDGE_INTERNALS__") == true;
    page.evaluate(script);
    const bool has_transport = page.evaluate("'postMessage' in window.__BRIDGE_INTERNALS__") ==
                               true;
    const bool is_transport = has_transport && !had_transport;
    // Checks both directions: the transport must contain the key, and no other script may.
    EXPECT_EQ(script.find(kKey) != std::string::npos, is_transport) << script.substr(0, 80);
  }
  EXPECT_EQ(page.evaluate("window.__BRIDGE_INTERNALS__.metadata"),
            (Json{{"currentWindow", {{"label", label}}}, {"currentWebview", {{"label", label}}}}));
  // And the key is the one the program checks.
  page.evaluate("window.__BRIDGE_INTERNALS__.invoke('x')");
  const Json posted = page.evaluate("JSON.parse(takePosted()[0].json)");
  EXPECT_EQ(posted["__invokeKey"], kKey);
}

TEST_F(PageScripts, ChannelMessagesArriveInOrderWithHeldOnesFetched) {
  // The channel callback is registered without the once flag, as it has to take several messages.
  // For a raw message only the length is kept, to keep the comparison short.
  evaluate(R"JS(
    var got = [];
    var channel = I.transformCallback(function (m) {
      got.push(m.message instanceof ArrayBuffer
        ? { index: m.index, bytes: new Uint8Array(m.message).length } : m);
    });
    var answer;
    I.invoke('plugin:notification|notify', { onEvent: '__CHANNEL__:' + channel })
      .then(function (v) { answer = v; });
  )JS");
  pump();
  const std::string big(kChannelInlineLimit + 10, 'L');
  // Entries 1 and 3 were fetched in separate round trips, yet they stand in their places between
  // the small ones that came inline.
  EXPECT_EQ(evaluate("got"), (Json{{{"message", "first"}, {"index", 0}},
                                   {{"message", big}, {"index", 1}},
                                   {{"index", 2}, {"bytes", 3}},
                                   {{"index", 3}, {"bytes", kChannelInlineLimit + 1}},
                                   {{"message", {{"last", true}}}, {"index", 4}},
                                   {{"end", true}, {"index", 5}}}));
  EXPECT_EQ(evaluate("answer"), "streamed");
  // Fetching a held message also removes it from the hub; one left behind would keep its memory.
  EXPECT_EQ(bridge_.channels()->held_count(), 0U);

  evaluate(
      "var bad; I.invoke('plugin:notification|notify', { onEvent: 'nope' })"
      ".catch(function (e) { bad = e; });");
  pump();
  EXPECT_EQ(evaluate("bad"), "invalid channel string");
}

TEST_F(PageScripts, EventsReachListenersAndUnregisterDropsTheCallback) {
  // Listeners are kept by event name and then by listener id. The entry points to the callback
  // through handlerId and does not hold the function itself.
  evaluate(R"JS(
    var events = [];
    var handler = I.transformCallback(function (e) { events.push(e); });
    window.__internal_unstable_listeners_object_id__ = { 'price:up': { 4: { target: { kind: 'Any' }, handlerId: handler } } };
  )JS");
  // Id 5 has no entry and is skipped without a warning, which the count of one warning further
  // down confirms. Id 4 gets the event with its own id added.
  evaluate(
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
      "fn && fn({event: 'price:up', payload: {\"s\":2330}}, [4, 5]) })()");
  EXPECT_EQ(evaluate("events"),
            (Json{{{"event", "price:up"}, {"payload", {{"s", 2330}}}, {"id", 4}}}));
  evaluate("window.__BRIDGE_EVENT_INTERNALS__.unregisterListener('price:up', 4)");
  EXPECT_EQ(evaluate("I.callbacks.has(handler)"), false);
  // Only the callback goes; the listener's entry stays in the table. That is why the next delivery
  // still finds id 4 and has to cope with a missing callback.
  EXPECT_EQ(evaluate("typeof window.__internal_unstable_listeners_object_id__['price:up'][4]"),
            "object");

  // A delivery for a callback that is gone only warns.
  evaluate(
      "window.__internal_unstable_listeners_function_id__({event: 'price:up', payload: 1}, [4])");
  EXPECT_EQ(evaluate("events.length"), 1);
  const Json warnings = evaluate("warnings");
  ASSERT_EQ(warnings.size(), 1U);
  // The warning names the callback id, which is the handler's number and not the listener id 4.
  EXPECT_NE(
      warnings[0].get<std::string>().find(std::to_string(evaluate("handler").get<std::uint32_t>())),
      std::string::npos);
}

TEST_F(PageScripts, DragRegionsCallTheWindowCommands) {
  // The third argument of element is the parent, which the drag script climbs from the pressed
  // element. press calls the mousedown listener directly and returns the commands it posted; since
  // that empties the queue, no row sees the commands of another.
  evaluate(R"JS(
    var body = element('BODY', {});
    var bar = element('HEADER', { 'data-drag-region': '' }, body);
    var barTrue = element('DIV', { 'data-drag-region': 'true' }, body);
    var inBar = element('SPAN', {}, bar);
    var deep = element('DIV', { 'data-drag-region': 'deep' }, body);
    var span = element('SPAN', {}, deep);
    var button = element('BUTTON', {}, deep);
    var inButton = element('SPAN', {}, button);
    var marked = element('BUTTON', { 'data-drag-region': 'deep' }, deep);
    var role = element('DIV', { role: 'button' }, deep);
    var focusable = element('DIV', { tabindex: '0' }, deep);
    var off = element('DIV', { 'data-drag-region': 'false' }, deep);
    var inOff = element('SPAN', {}, off);
    function press(target, detail, button) {
      listeners.mousedown({ button: button || 0, detail: detail, target: target });
      return takePosted().map(function (r) { return JSON.parse(r.json).cmd; });
    }
  )JS");
  const std::string start = "plugin:window|start_dragging";
  const std::string toggle = "plugin:window|internal_toggle_maximize";
  struct Row {
    std::string press;
    Json commands;
  };
  // An empty or "true" attribute covers only the element itself, so inBar does nothing. "deep"
  // covers descendants too, except under a button, a button role, a tabindex or a "false" mark; an
  // element's own "deep" mark wins over its being a button. One click drags, two toggle, three do
  // nothing, and only button 0 counts.
  const Row rows[] = {
      {"press(bar, 1)", {start}},
      {"press(bar, 2)", {toggle}},
      {"press(barTrue, 1)", {start}},
      {"press(inBar, 1)", Json::array()},
      {"press(span, 1)", {start}},
      {"press(span, 2)", {toggle}},
      {"press(span, 3)", Json::array()},
      {"press(inButton, 1)", Json::array()},
      {"press(marked, 1)", {start}},
      {"press(role, 1)", Json::array()},
      {"press(focusable, 1)", Json::array()},
      {"press(inOff, 1)", Json::array()},
      {"press(body, 1)", Json::array()},
      {"press(bar, 1, 2)", Json::array()},
  };
  for (const auto& row : rows) EXPECT_EQ(evaluate(row.press), row.commands) << row.press;
}

TEST_F(PageScripts, PrintGoesToTheWebviewFacility) {
  // The refusal is the proof here: it names plugin:webview|print, so window.print went through the
  // bridge and not to the engine's own print. The permission table does not allow the command to
  // this page.
  evaluate("var refused; window.print().catch(function (e) { refused = e; });");
  pump();
  EXPECT_EQ(evaluate("refused"), "Command plugin:webview|print not allowed by ACL");
}

}  // namespace
}  // namespace korvel::bridge
