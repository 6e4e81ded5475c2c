// Event names (facilities::valid_event_name) against an independent check over
// code points decoded by hand: each is "-", "/", ":", "_", Alphabetic or a
// number (Nd, Nl or No); invalid UTF-8 is refused.

#include "facilities/event/event_facility.hpp"
#include "fuzz_support.hpp"
#include "unicode.hpp"

using namespace korvel;

namespace {

bool oracle(std::string_view name) {
  static const fuzz::CodePointTest letter_or_number(R"(\p{Alphabetic}|\p{Nd}|\p{Nl}|\p{No})");
  auto cps = fuzz::decode_utf8(name);
  if (!cps) return false;
  for (char32_t c : *cps) {
    if (c == U'-' || c == U'/' || c == U':' || c == U'_') continue;
    if (!letter_or_number(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const bool got = facilities::valid_event_name(name);
  if (got != oracle(name)) {
    std::fprintf(stderr, "valid_event_name says %d\n", got);
    fuzz::fail("event name check and oracle disagree");
  }
  return 0;
}
