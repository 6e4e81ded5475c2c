// Page bodies were read with GLib's base64 reader: the program's own reader
// gives the same bytes for any text, well-formed or not.

#include <glib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "support/base64.hpp"

namespace korvel::support {
namespace {

std::vector<std::uint8_t> glib_decode(const std::string& text) {
  gsize size = 0;
  gtk::GCharPtr out(reinterpret_cast<char*>(g_base64_decode(text.c_str(), &size)));
  return {out.get(), out.get() + size};
}

TEST(Base64, SameBytesAsGLib) {
  std::vector<std::string> texts = {"",     "Zg==",     "Zm9vYmFy",     "Zm9vYg", "====", "Zm=v",
                                    "=Zm9", "Zg==Zm9v", "Zm9v\r\nYmFy", "*Zm9v*", "Z=g="};
  // Mostly the alphabet, with padding and strangers mixed in.
  const std::string pool =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/==== \n-_*\xc3\xa9";
  std::mt19937 random(20261217);
  for (int i = 0; i < 5000; ++i) {
    std::string text(random() % 40, ' ');
    for (auto& c : text) c = pool[random() % pool.size()];
    texts.push_back(std::move(text));
  }
  for (const auto& text : texts) {
    ASSERT_EQ(base64_decode(text), glib_decode(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace korvel::support
