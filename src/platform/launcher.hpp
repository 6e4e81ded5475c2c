#pragma once
// Opens addresses with the desktop's opener.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the desktop's opener for `address`, detached; returns once it has
  // started. The error is the operating system's text.
  virtual std::expected<void, std::string> open_detached(const std::string& address) = 0;
  // Opens `address` with the program that the lower-case accepted name
  // `program` stands for, and waits for it to exit.
  virtual std::expected<void, std::string> open_with(const std::string& program,
                                                     const std::string& address) = 0;
};

// How one platform starts its opener: the command line that the address is
// appended to, alone or for each lower-case accepted program name.
struct OpenerCommands {
  std::vector<std::string> open;
  std::vector<std::pair<std::string, std::vector<std::string>>> open_with;

  // The command line for `program`; nullopt for a name the table lacks.
  std::optional<std::vector<std::string>> with(std::string_view program) const;
};

// "\"a\" \"b\"": each argument in double quotes, separated by single spaces.
std::string quoted_command_line(const std::vector<std::string>& argv);

}  // namespace korvel::platform
