/*
 * Tables of names are run through `safe_file_name`, which turns a suggested name into one fit for
 * a folder, and `numbered_file_name`, which adds a number to a name. Both results have to stay
 * valid UTF-8 and within a byte limit, so names of multi-byte characters are cut at whole
 * characters. The long cases also require that the extension survives the cut.
 */
#include "support/file_names.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korvel::support {
namespace {

constexpr std::string_view kFallback = "下載";

bool valid_utf8(const std::string& text) {
  // The length is passed so that the whole string is examined: a zero byte inside it makes the
  // text invalid instead of ending the test early. An empty text is valid.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

struct NameCase {
  std::string suggested;
  std::string safe;
};

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, IsWhatTheFolderGets) {
  const auto& c = GetParam();
  const std::string safe = safe_file_name(c.suggested, kFallback);
  EXPECT_EQ(safe, c.safe);
  EXPECT_TRUE(valid_utf8(safe));
  EXPECT_LE(safe.size(), kMaxFileNameBytes);
}

// Separators and reserved characters become one underscore each, so `C:\` gives `C__`, while
// leading dots and spaces are removed: `../x` loses its dots and keeps the replaced slash, giving
// `_x`. Invisible and reordering characters vanish without a replacement. Bytes that are not UTF-8
// count singly, so the three-byte surrogate gives three underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileName,
    ::testing::Values(
        NameCase{"alerts.csv", "alerts.csv"}, NameCase{"報表 2330.csv", "報表 2330.csv"},
        // Paths go nowhere but the folder, and nothing is hidden.
        NameCase{"../x", "_x"}, NameCase{"/etc/passwd", "_etc_passwd"},
        NameCase{".hidden", "hidden"}, NameCase{"..", "下載"}, NameCase{". .profile", "profile"},
        NameCase{"C:\\Users\\x", "C__Users_x"}, NameCase{"a*b?c\"d<e>f|g.txt", "a_b_c_d_e_f_g.txt"},
        // Control characters and line breaks are spaces, and spaces one.
        NameCase{"line\nbreak.txt", "line break.txt"}, NameCase{"tab\t\there", "tab here"},
        NameCase{"bell\a\x7f\u0085end", "bell end"}, NameCase{"para\u2029graph", "para graph"},
        NameCase{"  spaced   out  .csv  ", "spaced out .csv"}, NameCase{"name.", "name"},
        // Text that reorders itself to pass for another name.
        NameCase{"invoice\u202Efdp.exe", "invoicefdp.exe"},
        NameCase{"a\u200Bb\u2066c\uFEFF.txt", "abc.txt"},
        // Bytes that are not UTF-8, an overlong form, a surrogate.
        NameCase{"\xff\xfe.csv", "__.csv"}, NameCase{"\xc0\xaf", "__"},
        NameCase{"\xed\xa0\x80x", "___x"}, NameCase{"cut\xe5\xa0", "cut__"},
        // Nothing left: the fallback.
        NameCase{"", "下載"}, NameCase{"\x01\x02", "下載"}, NameCase{" . ", "下載"},
        NameCase{"\u202E", "下載"}));

struct LongCase {
  std::string suggested;
  std::string kept_end;    // what the cut name ends with
  std::size_t bytes;       // its size
};

class LongFileName : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongFileName, IsCutKeepingTheExtension) {
  const auto& c = GetParam();
  const std::string safe = safe_file_name(c.suggested, kFallback);
  EXPECT_EQ(safe.size(), c.bytes);
  EXPECT_TRUE(safe.ends_with(c.kept_end)) << safe;
  EXPECT_TRUE(valid_utf8(safe));
  // What comes before the kept end must be an unchanged start of the suggestion. For 400 times `a`
  // with `.csv`, the 255 bytes end in the 5 of `a.csv`, and the first 250 are compared.
  EXPECT_TRUE(c.suggested.starts_with(safe.substr(0, safe.size() - c.kept_end.size())));
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The limit of 255 is in bytes. With `.csv` 251 remain, and 251 / 3 leaves 83 whole characters, so
// that name ends at 253 bytes. `.tar.gz` is kept as one extension, after 248 times `x`. A tail
// with a space in it is no extension and is cut away with the rest.
const LongCase kLongCases[] = {
    {std::string(400, 'a') + ".csv", "a.csv", 255},
    {std::string(400, 'a'), "a", 255},
    // Three bytes a character: 83 of them fit before ".csv", not 83⅔.
    {repeated("台", 200) + ".csv", "台.csv", 83 * 3 + 4},
    {std::string(300, 'x') + ".tar.gz", "x.tar.gz", 255},
    // An "extension" that long is part of the name.
    {"a." + std::string(300, 'b'), "b", 255},
    {std::string(300, 'x') + ".with space", "x", 255},
};
INSTANTIATE_TEST_SUITE_P(Cases, LongFileName, ::testing::ValuesIn(kLongCases));

struct NumberCase {
  std::string name;
  unsigned number;
  std::string numbered;
};

class NumberedFileName : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedFileName, PutsTheNumberBeforeTheExtension) {
  const auto& c = GetParam();
  EXPECT_EQ(numbered_file_name(c.name, c.number), c.numbered);
}

// Zero leaves the name as it is. A double extension is recognised in any case, but only with
// something before it: in `tar.gz` just `.gz` counts. In `v1.2 final` the part after the dot holds
// a space, so the number goes to the end.
INSTANTIATE_TEST_SUITE_P(Cases, NumberedFileName,
                         ::testing::Values(NumberCase{"alerts.csv", 0, "alerts.csv"},
                                           NumberCase{"alerts.csv", 1, "alerts (1).csv"},
                                           NumberCase{"alerts", 2, "alerts (2)"},
                                           NumberCase{"報表.csv", 10, "報表 (10).csv"},
                                           NumberCase{"a.TAR.GZ", 3, "a (3).TAR.GZ"},
                                           NumberCase{"tar.gz", 1, "tar (1).gz"},
                                           NumberCase{"v1.2 final", 1, "v1.2 final (1)"}));

TEST(NumberedFileName, StaysWithinTheLimitAtACharactersBoundary) {
  std::string stem;
  for (int i = 0; i < 83; ++i) stem += "台";
  // The names are 255, 253 and 249 bytes long, so the number often has to displace part of the
  // stem. For the second, ` (1)` and `.csv` take 8 bytes and leave 247, room for 82 characters of
  // three bytes. The third has room for ` (1)` but not for the 7 bytes of ` (9999)`.
  for (const std::string& name : {std::string(251, 'a') + ".csv", stem + ".csv", stem}) {
    ASSERT_LE(name.size(), kMaxFileNameBytes);
    for (unsigned number : {1u, 12u, 9999u}) {
      const std::string numbered = numbered_file_name(name, number);
      const std::string suffix = " (" + std::to_string(number) + ")";
      EXPECT_LE(numbered.size(), kMaxFileNameBytes);
      EXPECT_TRUE(valid_utf8(numbered)) << numbered;
      const std::size_t at = numbered.rfind(suffix);
      ASSERT_NE(at, std::string::npos) << numbered;
      EXPECT_EQ(numbered.substr(at + suffix.size()), name.ends_with(".csv") ? ".csv" : "");
      // The part before the number may be shortened but not altered, so it must still be a start
      // of the original name.
      EXPECT_TRUE(name.starts_with(numbered.substr(0, at)));
    }
  }
}

}  // namespace
}  // namespace korvel::support
