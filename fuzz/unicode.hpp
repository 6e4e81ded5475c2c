#pragma once
// What the Unicode oracles share: a strict UTF-8 decoder written out by
// hand, and one-code-point property tests.
//
// The property tests ask PCRE2, because the code under test takes its
// Unicode data from PCRE2 too: ICU here carries a newer Unicode version, so
// it would disagree on newly assigned characters, and the C library's
// iswalpha/iswalnum classes are not the Unicode Alphabetic and Number
// properties. The oracles check everything around the data: decoding,
// anchoring, alternation, quantifiers and the line feed.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"

namespace korvel::fuzz {

// The code points of valid UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF); nullopt otherwise.
inline std::optional<std::vector<char32_t>> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t cp = 0, min = 0;
    if (b < 0x80) {
      n = 0;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1;
      cp = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2;
      cp = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3;
      cp = b & 0x07;
      min = 0x10000;
    } else return std::nullopt;
    if (i + static_cast<std::size_t>(n) >= s.size()) return std::nullopt;
    for (int k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(n) + 1;
  }
  return out;
}

inline std::string encode_utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Whether one code point has the properties `alternatives` (a PCRE2 group
// body such as "\p{Nd}|\p{Pc}").
class CodePointTest {
 public:
  explicit CodePointTest(std::string_view alternatives) {
    const std::string source = "^(?:" + std::string(alternatives) + ")$";
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    check(code_ != nullptr, "oracle property pattern compiles");
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~CodePointTest() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  CodePointTest(const CodePointTest&) = delete;
  CodePointTest& operator=(const CodePointTest&) = delete;

  bool operator()(char32_t cp) const {
    const std::string one = encode_utf8(cp);
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(one.data()), one.size(), 0, 0, data_,
                       nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

}  // namespace korvel::fuzz
