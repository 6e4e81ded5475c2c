/*
 * Checks the Z85 text encoding and the invoke key built on it. The encoder turns every 4 bytes
 * into 5 characters and returns an error for other lengths; the key maker asks a caller-supplied
 * source for bytes and encodes them, so the tests can pass fixed bytes or a failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "bridge/invoke_key.hpp"
#include "bridge/z85.hpp"

namespace korvel::bridge {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(Z85, EncodesTheReferenceVector) {
  auto text = z85_encode(bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, EncodesEdgeValues) {
  EXPECT_EQ(z85_encode(bytes({0, 0, 0, 0})).value(), "00000");
  // The largest group, 4294967295, starts with digit 82, since 82 * 85^4 still fits; index 82 of
  // the alphabet is the percent sign.
  EXPECT_EQ(z85_encode(bytes({0xFF, 0xFF, 0xFF, 0xFF})).value(), "%nSc0");
  EXPECT_EQ(z85_encode({}).value(), "");
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
  for (std::size_t n : {1U, 2U, 3U, 5U, 15U}) {
    std::vector<std::byte> data(n);
    auto text = z85_encode(data);
    ASSERT_FALSE(text.has_value()) << n;
    EXPECT_NE(text.error().find("multiple of 4"), std::string::npos);
  }
}

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(InvokeKey, IsTwentyZ85CharactersFromSixteenBytes) {
  std::size_t asked = 0;
  auto key = make_invoke_key([&](std::span<std::byte> out) -> std::expected<void, std::string> {
    asked = out.size();
    // A predictable pattern that wraps past 255: i = 7 gives 270, stored as 14.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(i * 37 + 11);
    return {};
  });
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(asked, 16U);
  // 16 bytes are 4 groups, hence 4 * 5 = 20 characters.
  EXPECT_EQ(key->size(), 20U);
  for (char c : *key) EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << c;

  std::array<std::byte, 16> same{};
  for (std::size_t i = 0; i < same.size(); ++i) same[i] = static_cast<std::byte>(i * 37 + 11);
  EXPECT_EQ(*key, z85_encode(same).value());
}

// The source's error is passed on behind a prefix, and no key is returned.
TEST(InvokeKey, FailsWhenTheEntropySourceFails) {
  auto key = make_invoke_key([](std::span<std::byte>) -> std::expected<void, std::string> {
    return std::unexpected("getrandom: Function not implemented");
  });
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), "could not make the invoke key: getrandom: Function not implemented");
}

}  // namespace
}  // namespace korvel::bridge
