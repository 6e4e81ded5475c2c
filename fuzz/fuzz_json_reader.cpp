// The fast JSON reader of page messages against Json::parse, the reader of
// record: whatever text it reads, Json::parse reads to the same value, and
// the rest is left to Json::parse.

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvel::fuzz::check_json_readers(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
