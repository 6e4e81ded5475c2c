// The base64 text in which raw bytes cross into pages. What the scripts do
// in a page is tested by running them (tests/backend/page_scripts_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "bridge/page_script.hpp"

namespace korvel::bridge {
namespace {

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},        {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : rows) {
    Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), encoded) << plain;
  }
  EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

}  // namespace
}  // namespace korvel::bridge
