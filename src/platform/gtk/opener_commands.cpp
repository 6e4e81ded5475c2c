// The commands that open files and addresses on Linux desktops.
#include "platform/gtk/opener_commands.hpp"

namespace korvel::gtk {

// Builds the table of argument lists for the default opener and for named programs. Several names
// may share a command, as "chrome" and "google chrome" do, and a command may carry a fixed
// argument, as "gio" does.
platform::OpenerCommands linux_opener_commands() {
  return {
      .open = {"xdg-open"},
      .open_with =
          {
              {"open", {"xdg-open"}},
              {"xdg-open", {"xdg-open"}},
              {"gio", {"gio", "open"}},
              {"gnome-open", {"gnome-open"}},
              {"kde-open", {"kde-open"}},
              {"wslview", {"wslview"}},
              {"start", {"start"}},
              {"firefox", {"firefox"}},
              {"chrome", {"google-chrome"}},
              {"google chrome", {"google-chrome"}},
              {"chromium", {"chromium"}},
              {"safari", {"safari"}},
          },
  };
}

}  // namespace korvel::gtk
