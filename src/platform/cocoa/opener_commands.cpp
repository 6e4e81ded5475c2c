/*
 * Builds the command lines that hand an address to macOS's open tool, one for the default
 * application and one for each name that may be asked for.
 */
#include "platform/cocoa/opener_commands.hpp"

#include <string>
#include <utility>

namespace korvel::cocoa {

platform::OpenerCommands macos_opener_commands() {
  static constexpr std::pair<const char*, const char*> kApplications[] = {
      {"open", "open"},
      {"start", "start"},
      {"xdg-open", "xdg-open"},
      {"gio", "gio"},
      {"gnome-open", "gnome-open"},
      {"kde-open", "kde-open"},
      {"wslview", "wslview"},
      {"firefox", "Firefox"},
      {"chrome", "Google Chrome"},
      {"google chrome", "Google Chrome"},
      {"chromium", "Chromium"},
      {"safari", "Safari"},
  };
  // "--" ends open's options: an address starting with "-" stays an address.
  platform::OpenerCommands commands{.open = {"/usr/bin/open", "--"}, .open_with = {}};
  // The name "chrome" gets /usr/bin/open -a "Google Chrome" --, each part an argument of its own,
  // so the space needs no quoting.
  for (const auto& [name, application] : kApplications)
    commands.open_with.push_back({name, {"/usr/bin/open", "-a", application, "--"}});
  return commands;
}

}  // namespace korvel::cocoa
