// Base64 as raw bytes cross into pages, and reading it as pages write it,
// as forgivingly as before.

#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvel::support {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(base64_encode(bytes(plain)), encoded) << plain;
  }
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, Decode) {
  struct Row {
    std::string_view text;
    std::vector<std::uint8_t> want;
  };
  const Row rows[] = {
      {"", {}},
      {"Zg==", bytes("f")},
      {"Zm8=", bytes("fo")},
      {"Zm9v", bytes("foo")},
      {"Zm9vYmFy", bytes("foobar")},
      {"AP8Agw==", {0x00, 0xff, 0x00, 0x83}},
      {"+/+/", {0xfb, 0xff, 0xbf}},
      // Outside the alphabet: skipped.
      {"Zm9v\nYmFy", bytes("foobar")},
      {" Z m 9 v ", bytes("foo")},
      {"Zm9v\xc3\xa9YmFy", bytes("foobar")},
      // A group that is not complete is dropped.
      {"Zm9vYg", bytes("foo")},
      {"Z", {}},
      // "=" reads as zero bits and drops the byte it stands for.
      {"Zg==Zm9v", bytes("ffoo")},
      {"====", {0x00}},
      {"Zm=v", {'f', 0x2f}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(base64_decode(row.text), row.want) << row.text;
  }
}

}  // namespace
}  // namespace korvel::support
