#pragma once
// The link-opening facility: pages hand it addresses to open with the
// desktop's opener.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "support/task_pool.hpp"
#include "platform/launcher.hpp"

namespace korvel::facilities {

// The name pages call the facility by (`plugin:shell|open`) and the
// permission table grants it under: the wire's name, which stays.
inline constexpr std::string_view kLinkOpenerPrefix = "shell";

// The rule every address must pass before it is opened. The text is what
// error messages quote.
inline constexpr std::string_view kOpenPatternText =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// A word character in the Unicode sense (UTS #18): PCRE2's own \w, even in
// UCP mode, leaves out marks and connector punctuation other than "_", and
// takes in numbers that are not decimal digits, so the class is spelled out.
inline constexpr std::string_view kUnicodeWordClass =
    R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";

class OpenPattern {
 public:
  // Compiles kOpenPatternText (with \w spelled out as kUnicodeWordClass).
  static std::expected<OpenPattern, std::string> compile();

  // Whether the pattern is found in `address`. Safe to call from several
  // threads at once.
  bool matches(std::string_view address) const;

  // The text shown in errors: the pattern as written.
  std::string_view text() const { return kOpenPatternText; }

 private:
  struct Code;
  explicit OpenPattern(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

// `OpenWithProgram`: the names that `with` may give, in lower case. The
// launcher is handed the name itself and knows what each stands for.
inline constexpr std::string_view kOpenWithPrograms[] = {
    "open",    "start",   "xdg-open", "gio",           "gnome-open", "kde-open",
    "wslview", "firefox", "chrome",   "google chrome", "chromium",   "safari",
};

// The accepted name for `name` compared in any (ASCII) letter case, lower
// case; nullopt for a name not in the table.
std::optional<std::string> open_with_program(std::string_view name);

// "Scoped command argument at position 0 was found, but failed regex
// validation <pattern>".
std::string pattern_refused_text();

class LinkOpenerFacility final : public CommandFacility {
 public:
  // `launcher` and `pool` must outlive the facility and every task it started.
  LinkOpenerFacility(platform::Launcher& launcher, support::TaskPool& pool, OpenPattern pattern);

  // Compiles the pattern; its error is a start-up failure.
  static std::expected<std::unique_ptr<LinkOpenerFacility>, std::string> create(
      platform::Launcher& launcher, support::TaskPool& pool);


 private:
  void open(const Request& request, const Resolver& resolver);

  platform::Launcher& launcher_;
  support::TaskPool& pool_;
  OpenPattern pattern_;
};

}  // namespace korvel::facilities
