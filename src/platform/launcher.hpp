#pragma once
// Opens addresses with the desktop's opener.

#include <expected>
#include <string>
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

// "\"a\" \"b\"": each argument in double quotes, separated by single spaces.
std::string quoted_command_line(const std::vector<std::string>& argv);

}  // namespace korvel::platform
