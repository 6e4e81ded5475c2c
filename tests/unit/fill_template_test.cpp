// Filling the compiled-in texts: every mark in one pass, a value never read
// as a mark.

#include "support/fill_template.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvel::support {
namespace {

TEST(FillTemplate, ReplacesEveryMarkOnceFromTheStart) {
  struct Row {
    std::string_view text;
    std::string want;
  };
  const Row rows[] = {
      {"", ""},
      {"no marks", "no marks"},
      {"{{a}}", "A"},
      {"x{{a}}y{{b}}z{{a}}", "xAyB,{{a}}zA"},
      // A value that holds a mark stays as it is.
      {"{{b}}{{a}}", "B,{{a}}A"},
      // Not a mark: unknown, unclosed, or split.
      {"{{c}} {{a {{ a}}", "{{c}} {{a {{ a}}"},
      {"__KEY__=__KEY__;", "k=k;"},
      {"{{__KEY__}}}", "{{k}}}"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fill_template(row.text, {{"{{a}}", "A"}, {"{{b}}", "B,{{a}}"}, {"__KEY__", "k"}}),
              row.want)
        << row.text;
  }
  EXPECT_EQ(fill_template("ab", {{"", "x"}}), "ab") << "an empty mark matches nothing";
}

}  // namespace
}  // namespace korvel::support
