#include "support/file_names.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace korvel::support {
namespace {

// An extension longer than this is taken for part of the name.
constexpr std::size_t kMaxExtensionBytes = 16;

struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

// One UTF-8 character at the start of `text`; an invalid one is one byte.
Decoded decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Marks that change the order or visibility of the text around them.
bool is_invisible_format(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool is_reserved(char32_t c) {
  return c < 0x80 && std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

bool is_edge(char c) { return c == ' ' || c == '.'; }

void trim_edges(std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), is_edge);
  text.erase(text.begin(), first);
  while (!text.empty() && is_edge(text.back())) text.pop_back();
}

// The first `bytes` bytes of `text`, not ending inside a character.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<std::uint8_t>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

bool ends_with_tar(std::string_view stem) {
  return stem.size() > 4 && g_ascii_strncasecmp(stem.data() + stem.size() - 4, ".tar", 4) == 0;
}

// Where the extension of a safe name starts ("a.csv": 1; "a.tar.gz": 1),
// or the name's size when it has none.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const std::string_view extension = name.substr(dot);
  if (extension.size() > kMaxExtensionBytes || extension.find(' ') != std::string_view::npos)
    return name.size();
  return ends_with_tar(name.substr(0, dot)) ? dot - 4 : dot;
}

// `stem`, cut to leave room for `rest` within the limit, then `rest`.
std::string joined_within_limit(std::string_view stem, std::string_view rest) {
  std::string out(cut(stem, kMaxFileNameBytes - rest.size()));
  while (!out.empty() && is_edge(out.back())) out.pop_back();
  return out + std::string(rest);
}

}  // namespace

std::string safe_file_name(std::string_view suggested, std::string_view fallback) {
  std::string out;
  for (std::size_t i = 0; i < suggested.size();) {
    const Decoded d = decode(suggested.substr(i));
    const std::string_view bytes = suggested.substr(i, d.length);
    i += d.length;
    if (!d.valid || is_reserved(d.code)) {
      out += '_';
    } else if (is_control(d.code) || d.code == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (!is_invisible_format(d.code)) {
      out += bytes;
    }
  }
  trim_edges(out);
  if (out.empty()) out = fallback;
  if (out.size() <= kMaxFileNameBytes) return out;
  const std::size_t start = extension_start(out);
  return joined_within_limit(std::string_view(out).substr(0, start),
                             std::string_view(out).substr(start));
}

std::string numbered_file_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  const std::size_t start = extension_start(name);
  return joined_within_limit(name.substr(0, start),
                             " (" + std::to_string(number) + ")" + std::string(name.substr(start)));
}

}  // namespace korvel::support
