/*
 * Checks the addresses that pages ask to open and hands them to the launcher. create() compiles
 * the link pattern and builds the facility around it, and the constructor registers the "open"
 * command. A request then goes through open(), which reads the arguments, looks up a named
 * program, matches the address and only then launches. Without a program the launch happens on the
 * calling thread; with one it runs on the task pool, and the page's answer comes from there.
 */
#include "facilities/link_opener/link_opener_facility.hpp"

// Must come before the pcre2.h include: it maps the unsuffixed pcre2 names to the 8-bit library,
// which takes UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <embedded.hpp>

namespace korvel::facilities {

// Owns the compiled pattern. pcre2_code_free() accepts null, so a Code whose compilation failed
// can be destroyed like any other.
struct OpenPattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

struct CompileContextFree {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

std::string compiled_form() {
  std::string out;
  for (std::size_t i = 0; i < kOpenPatternText.size(); ++i) {
    // Both characters of `\w` are replaced, hence the extra step of `i`. `tel:\w+` becomes `tel:`,
    // then the class, then `+`.
    if (kOpenPatternText.substr(i, 2) == R"(\w)") {
      out += kUnicodeWordClass;
      ++i;
    } else {
      out += kOpenPatternText[i];
    }
  }
  return out;
}

}  // namespace

std::expected<OpenPattern, std::string> OpenPattern::compile() {
  std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (!context) return std::unexpected("out of memory compiling the link pattern");
  // "." must refuse exactly the line feed, whatever the library's default.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

  const std::string source = compiled_form();
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, context.get());
  if (code->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected("cannot compile the link pattern at offset " + std::to_string(offset) +
                           ": " + reinterpret_cast<const char*>(message));
  }
  return OpenPattern(std::move(code));
}

bool OpenPattern::matches(std::string_view address) const {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!data) return false;
  // Invalid UTF-8 is an error, not a match: such an address is refused.
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(address.data()),
                             address.size(), 0, 0, data.get(), nullptr);
  // Negative results cover both "no match" and errors. `\w+` and `.+` need at least one character
  // each, so "tel:5" is refused, while "tel:55" passes because `\w+` gives one digit back.
  return rc >= 0;
}

std::optional<std::string> open_with_program(std::string_view name) {
  std::string lower(name);
  // Changes A to Z alone, so the result does not depend on the locale: "Google Chrome" becomes
  // "google chrome", which is in the table.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (std::ranges::find(kOpenWithPrograms, lower) == std::end(kOpenWithPrograms))
    return std::nullopt;
  return lower;
}

std::string pattern_refused_text() {
  return "Scoped command argument at position 0 was found, but failed regex validation " +
         std::string(kOpenPatternText);
}

LinkOpenerFacility::LinkOpenerFacility(platform::Launcher& launcher, support::TaskPool& pool,
                                       OpenPattern pattern)
    : CommandFacility(kLinkOpenerPrefix, {std::string(korvel::embedded("link_opener.js"))}),
      launcher_(launcher),
      pool_(pool),
      pattern_(std::move(pattern)) {
  set_commands({Command::later("open", [this](const Request& request, const Resolver& resolver) {
    open(request, resolver);
  })});
}

std::expected<std::unique_ptr<LinkOpenerFacility>, std::string> LinkOpenerFacility::create(
    platform::Launcher& launcher, support::TaskPool& pool) {
  auto pattern = OpenPattern::compile();
  if (!pattern) return std::unexpected(pattern.error());
  return std::make_unique<LinkOpenerFacility>(launcher, pool, std::move(*pattern));
}

void LinkOpenerFacility::open(const Request& request, const Resolver& resolver) {
  auto path = request.arg<std::string>("path");
  if (!path) return resolver.reject(path.error());
  auto with = request.optional_arg<std::string>("with");
  if (!with) return resolver.reject(with.error());
  std::optional<std::string> program;
  // `with` is an optional inside an expected: a missing argument leaves `program` empty, and an
  // unknown name is rejected before the address is looked at.
  if (*with) {
    program = open_with_program(**with);
    if (!program)
      return resolver.reject(
          invalid_args_text("with", request.command, "unknown program " + **with));
  }
  if (!pattern_.matches(*path)) return resolver.reject(pattern_refused_text());

  if (!program) {
    auto started = launcher_.open_detached(*path);
    if (!started) return resolver.reject(started.error());
    return resolver.resolve(nullptr);
  }
  // The opener is waited for, so off the calling thread.
  pool_.spawn(
      [&launcher = launcher_, resolver, program = std::move(*program), address = std::move(*path)] {
        // Runs after open() may have returned, so the task owns the program, the address and a
        // copy of the resolver; the launcher is held by reference.
        auto done = launcher.open_with(program, address);
        if (done) {
          resolver.resolve(nullptr);
        } else {
          resolver.reject(done.error());
        }
      });
}

}  // namespace korvel::facilities
