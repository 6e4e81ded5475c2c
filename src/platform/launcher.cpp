#include "platform/launcher.hpp"

namespace korvel::platform {

std::optional<std::vector<std::string>> OpenerCommands::with(std::string_view program) const {
  for (const auto& [name, command] : open_with) {
    if (name == program) return command;
  }
  return std::nullopt;
}

std::string quoted_command_line(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& arg : argv) {
    if (!out.empty()) out += ' ';
    out += '"';
    // Escaped so that the quotes always mark where an argument ends.
    for (const char c : arg) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace korvel::platform
