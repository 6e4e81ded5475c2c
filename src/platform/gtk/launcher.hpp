#pragma once
// Opens addresses with the desktop's opener (xdg-open) or a named program.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/launcher.hpp"

namespace korvel::gtk {

class LinuxLauncher final : public platform::Launcher {
 public:
  std::expected<void, std::string> open_detached(const std::string& address) override;
  std::expected<void, std::string> open_with(const std::string& program,
                                             const std::string& address) override;
};

// The command that stands for the lower-case accepted program name, without
// the address; none for a name that is not accepted.
std::optional<std::vector<std::string>> open_with_command(const std::string& program);

}  // namespace korvel::gtk
