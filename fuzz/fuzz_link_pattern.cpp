// The link address rule (facilities::OpenPattern) against a hand-written
// matcher of the same language: valid UTF-8 that starts with "mailto:",
// "tel:", "http://" or "https://", then a word character, then one more
// character that is not a line feed.

#include "fuzz_support.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "unicode.hpp"

using namespace korvel;

namespace {

bool oracle(std::string_view address) {
  static const fuzz::CodePointTest word(
      R"(\p{Alphabetic}|\p{Mn}|\p{Mc}|\p{Me}|\p{Nd}|\p{Pc}|\x{200C}|\x{200D})");
  auto cps = fuzz::decode_utf8(address);
  if (!cps) return false;
  std::size_t k = 0;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (address.starts_with(prefix)) k = prefix.size();
  }
  if (k == 0) return false;
  return k + 1 < cps->size() && word((*cps)[k]) && (*cps)[k + 1] != U'\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto pattern = facilities::OpenPattern::compile();
  fuzz::check(pattern.has_value(), "the link pattern compiles");
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const bool got = pattern->matches(address);
  if (got != oracle(address)) {
    std::fprintf(stderr, "OpenPattern says %d\n", got);
    fuzz::fail("link pattern and oracle disagree");
  }
  return 0;
}
