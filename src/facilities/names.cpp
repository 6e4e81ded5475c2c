#include "facilities/names.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace korvel::facilities {
namespace {

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Compiled once; a compiled pattern may be shared between threads.
const pcre2_code* name_pattern() {
  static const std::unique_ptr<pcre2_code, CodeFree> code = [] {
    constexpr std::string_view source = R"(\A[\p{Alphabetic}\p{N}\-/:_]*\z)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeFree>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                      PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
  }();
  return code.get();
}

}  // namespace

bool plain_name(std::string_view name) {
  const pcre2_code* code = name_pattern();
  if (code == nullptr) return false;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) return false;
  // Invalid UTF-8 is a match error, so such a name is refused.
  return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data.get(),
                     nullptr) >= 0;
}

}  // namespace korvel::facilities
