#pragma once
// Starts a platform's opener as a child process (POSIX): detached, or waited
// for, with its standard streams on the null device.

#include <expected>
#include <string>

#include "platform/launcher.hpp"

namespace korvel::platform {

class ProcessLauncher final : public Launcher {
 public:
  explicit ProcessLauncher(OpenerCommands commands) : commands_(std::move(commands)) {}
  std::expected<void, std::string> open_detached(const std::string& address) override;
  std::expected<void, std::string> open_with(const std::string& program,
                                             const std::string& address) override;

 private:
  OpenerCommands commands_;
};

}  // namespace korvel::platform
