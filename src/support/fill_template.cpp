/*
 * Replaces marks by taking the earliest one left in the text, copying what stands before it and
 * then its value, and going on behind it.
 */
#include "support/fill_template.hpp"

namespace korvel::support {

std::string fill_template(std::string_view text,
                          std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t best = std::string_view::npos;
    const std::pair<std::string_view, std::string>* found = nullptr;
    for (const auto& entry : values) {
      if (entry.first.empty()) continue;  // would match everywhere
      auto pos = text.find(entry.first, at);
      // Strictly less, so of two keys found at the same place the one listed first wins, and a key
      // that is not found (npos) changes nothing.
      if (pos < best) {
        best = pos;
        found = &entry;
      }
    }
    if (found == nullptr) break;
    out.append(text.substr(at, best - at));
    out.append(found->second);
    at = best + found->first.size();
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

}  // namespace korvel::support
