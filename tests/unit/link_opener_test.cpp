/*
 * Follows a page's request to open an address: its arguments are checked, the address must match a
 * fixed pattern and a named program must be an accepted one, and then the launcher is asked and
 * its result becomes the answer. The pattern, the program names and the quoting of command lines
 * are first tested alone. The fixture tests then send calls through the facility with a launcher
 * that records what it is asked for. An answer may arrive after handle() has returned, so the
 * fixture waits for it before anything is compared.
 */
#include "facilities/link_opener/link_opener_facility.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "support/eventually.hpp"
#include "support/facility_call.hpp"
#include "platform/launcher.hpp"

namespace korvel::facilities {
namespace {

using bridge::Json;
using namespace std::chrono_literals;

using test::kPatience;

// Compiled at the first use and shared by the tests after that. If compiling fails, the exception
// leaves the static unset, so the test that asked fails with the error text and the next one tries
// again.
const OpenPattern& pattern() {
  static const OpenPattern compiled = [] {
    auto p = OpenPattern::compile();
    if (!p) throw std::runtime_error(p.error());
    return std::move(*p);
  }();
  return compiled;
}

// The refusal text quotes the pattern in full, so a change to the pattern also changes the message
// a page receives.
TEST(OpenPattern, TextIsTheFixedPattern) {
  EXPECT_EQ(kOpenPatternText.size(), 42u);
  EXPECT_EQ(pattern().text(), R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  EXPECT_EQ(
      pattern_refused_text(),
      R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
}

TEST(OpenPattern, Addresses) {
  const std::pair<std::string, bool> cases[] = {
      {"https://korvel.tw/stocks/2330", true},
      {"http://example.com", true},
      {"mailto:a@b", true},
      {"mailto:service@korvel.tw", true},
      {"tel:0223456789", true},
      {"tel:+886223456789", false},  // "+" is no word character
      {"https://a", false},          // one word character, nothing after it
      {"https://ab", true},
      {"https://a/", true},
      {"https://", false},
      {"HTTPS://x.tw", false},
      {"Mailto:a@b", false},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {" https://example.com", false},
      {"https:/example.com", false},
      {"https://-x", false},
      {"https://.x", false},
      {"https://_x", true},       // connector punctuation
      {"https://\u203Fx", true},  // U+203F UNDERTIE, connector punctuation
      {"https://台灣.tw", true},
      {"https://\u0301abc", true},  // begins with a combining mark
      {"https://\u0663x", true},    // ARABIC-INDIC DIGIT THREE
      {"https://\u2167x", true},    // ROMAN NUMERAL EIGHT, an alphabetic number
      {"https://\u00B2x", false},   // SUPERSCRIPT TWO, a number but not a digit
      {"https://a\nb", false},      // "." does not take a line feed
      {"https://ab\nc", true},      // only the first character after the prefix counts
      {"https://a\rb", true},       // a carriage return is not a line feed
      {"https://\xFF\xFE", false},  // not UTF-8
      {"", false},
  };
  for (const auto& [address, accepted] : cases) {
    EXPECT_EQ(pattern().matches(address), accepted) << address;
  }
}

// The whole name has to be on the list, and the lower-case form is what comes back. Spacing
// counts: "google chrome" has exactly one space, and neither a leading space nor a full path is
// accepted.
TEST(OpenWithProgram, NamesInAnyLetterCase) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"open", "open"},
      {"START", "start"},
      {"xdg-open", "xdg-open"},
      {"Gio", "gio"},
      {"gnome-open", "gnome-open"},
      {"KDE-Open", "kde-open"},
      {"wslview", "wslview"},
      {"Firefox", "firefox"},
      {"chrome", "chrome"},
      {"Google Chrome", "google chrome"},
      {"chromium", "chromium"},
      {"SAFARI", "safari"},
      {"googlechrome", std::nullopt},
      {"google  chrome", std::nullopt},
      {" firefox", std::nullopt},
      {"edge", std::nullopt},
      {"", std::nullopt},
      {"/usr/bin/firefox", std::nullopt},
  };
  for (const auto& [name, accepted] : cases) {
    EXPECT_EQ(open_with_program(name), accepted) << name;
  }
}

// Empty arguments keep their quotes and so remain visible, and an empty list gives an empty text.
// Quotes and backslashes inside an argument get a backslash in front: c\d becomes c\\d.
TEST(QuotedCommandLine, QuotesEachArgument) {
  EXPECT_EQ(platform::quoted_command_line({"/usr/bin/xdg-open", "--", "https://korvel.tw/a b"}),
            R"("/usr/bin/xdg-open" "--" "https://korvel.tw/a b")");
  EXPECT_EQ(platform::quoted_command_line({"gio", "", "x"}), R"("gio" "" "x")");
  EXPECT_EQ(platform::quoted_command_line({"say", R"(a "b" c\d)"}), R"("say" "a \"b\" c\\d")");
  EXPECT_EQ(platform::quoted_command_line({}), "");
}

// Records what the facility asks of the desktop's opener.
class RecordingLauncher final : public platform::Launcher {
 public:
  // Takes the lock because the facility has a task pool and the call may come from one of its
  // threads while the test reads the record. The call is noted before the result is returned, so
  // failed openings are recorded too.
  std::expected<void, std::string> open_detached(const std::string& address) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"", address});
    changed_.notify_all();
    return result_;
  }
  std::expected<void, std::string> open_with(const std::string& program,
                                             const std::string& address) override {
    std::lock_guard lock(mutex_);
    // Keeps the program as it was passed, so lower case found in the record is the facility's
    // doing.
    calls_.push_back({program, address});
    changed_.notify_all();
    return result_;
  }
  // Stays in force for later calls of both kinds; nothing sets it back to success.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    result_ = std::unexpected(std::move(text));
  }
  // (program, address); the program is empty for a detached open.
  std::vector<std::pair<std::string, std::string>> calls() {
    // Returns a copy made under the lock, so the caller can compare it without holding anything.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Starts out as success, which is what a default-constructed expected of void holds.
  std::expected<void, std::string> result_;
  std::vector<std::pair<std::string, std::string>> calls_;
};


// Member order matters: the facility's initialiser uses the launcher and the pool, so both must be
// declared before it. Destruction runs the other way round and takes the facility first.
struct LinkOpenerFacilityTest : ::testing::Test {
  RecordingLauncher launcher;
  // Optional so that a test can end the pool before the fixture itself goes.
  std::optional<support::TaskPool> pool{std::in_place, 2u};
  std::unique_ptr<LinkOpenerFacility> facility = [this] {
    auto f = LinkOpenerFacility::create(launcher, *pool);
    if (!f) throw std::runtime_error(f.error());
    return std::move(*f);
  }();

  // The answer to "open" with `args`, waiting for it when it comes later.
  std::optional<bridge::Answer> open(Json args) {
    test::AnswerSlot page;
    bridge::Call call;
    call.command = "plugin:shell|open";
    call.body = std::move(args);
    facility->handle("open", call, page.resolver());
    // The wait is bounded. An empty result means that no answer came in time, which error_text
    // shows as "(no answer)".
    return page.wait(kPatience);
  }
  // Has to be the last step before looking at the launcher: the facility was created with this
  // pool, so open() must not be called afterwards.
  void drain() { pool.reset(); }
};

// The markers in brackets match none of the expected error texts, so a missing answer or an
// unexpected success fails the comparison and shows which it was.
std::string error_text(const std::optional<bridge::Answer>& answer) {
  if (!answer) return "(no answer)";
  if (answer->has_value()) return "(success)";
  return answer->error().get<std::string>();
}

TEST_F(LinkOpenerFacilityTest, OpenWithoutWithStartsTheDetachedOpener) {
  const auto answer = open({{"path", "https://korvel.tw/news"}});
  // Guards the two dereferences below, one for the optional and one for the expected inside it.
  ASSERT_TRUE(answer && answer->has_value()) << error_text(answer);
  EXPECT_EQ(std::get<Json>(**answer), Json(nullptr));
  EXPECT_EQ(launcher.calls(),
            (std::vector<std::pair<std::string, std::string>>{{"", "https://korvel.tw/news"}}));
}

// A null counts as absent, but other values that are no string do not: the number 1 is refused in
// the table further down.
TEST_F(LinkOpenerFacilityTest, NullWithIsLikeNoWith) {
  const auto answer = open({{"path", "mailto:service@korvel.tw"}, {"with", nullptr}});
  ASSERT_TRUE(answer && answer->has_value()) << error_text(answer);
  EXPECT_EQ(launcher.calls(),
            (std::vector<std::pair<std::string, std::string>>{{"", "mailto:service@korvel.tw"}}));
}

TEST_F(LinkOpenerFacilityTest, OpenWithNamesTheProgramInLowerCase) {
  for (const auto& [with, program] :
       {std::pair{"SAFARI", "safari"}, std::pair{"Google Chrome", "google chrome"},
        std::pair{"xdg-open", "xdg-open"}}) {
    const auto answer = open({{"path", "https://korvel.tw/"}, {"with", with}});
    ASSERT_TRUE(answer && answer->has_value()) << error_text(answer);
    EXPECT_EQ(std::get<Json>(**answer), Json(nullptr));
  }
  // The record grows over the loop, and since open() waits for an answer before the next call, its
  // order is the order of the loop.
  EXPECT_EQ(launcher.calls(), (std::vector<std::pair<std::string, std::string>>{
                                  {"safari", "https://korvel.tw/"},
                                  {"google chrome", "https://korvel.tw/"},
                                  {"xdg-open", "https://korvel.tw/"}}));
}

// The launcher's text must arrive word for word, both for the detached opener and for a named
// program. Two calls on record mean that a failure is not tried again.
TEST_F(LinkOpenerFacilityTest, LauncherErrorsReachThePage) {
  const std::string text =
      R"(Launcher "/usr/bin/xdg-open" "--" "https://korvel.tw/" failed with exit status: 4)";
  launcher.fail_with(text);
  EXPECT_EQ(error_text(open({{"path", "https://korvel.tw/"}})), text);
  EXPECT_EQ(error_text(open({{"path", "https://korvel.tw/"}, {"with", "firefox"}})), text);
  EXPECT_EQ(launcher.calls().size(), 2u);
}

TEST_F(LinkOpenerFacilityTest, RefusedCallsStartNothing) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "command open missing required key path"},
      {{{"with", "firefox"}}, "command open missing required key path"},
      {{{"path", 5}},
       "invalid args `path` for command `open`: invalid type: integer `5`, "
       "expected a string"},
      {{{"path", nullptr}},
       "invalid args `path` for command `open`: invalid type: null, "
       "expected a string"},
      {{{"path", "https://korvel.tw/"}, {"with", 1}},
       "invalid args `with` for command `open`: invalid type: integer `1`, expected a string"},
      {{{"path", "https://korvel.tw/"}, {"with", "Edge"}},
       "invalid args `with` for command `open`: unknown program Edge"},
      {{{"path", "tel:+886223456789"}}, pattern_refused_text()},
      {{{"path", "https://a"}, {"with", "firefox"}}, pattern_refused_text()},
      {{{"path", "file:///etc/passwd"}}, pattern_refused_text()},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(error_text(open(args)), text) << args.dump();
  }
  // An answer alone does not prove that nothing is still under way, so the pool is ended first; a
  // late request to the launcher would then be on record.
  drain();
  EXPECT_TRUE(launcher.calls().empty());
}

}  // namespace
}  // namespace korvel::facilities
