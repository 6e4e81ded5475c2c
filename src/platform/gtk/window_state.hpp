#pragma once
// What GTK and GDK report about windows, monitors and the pointer, in
// physical pixels. UI thread only.

#include <gtk/gtk.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"

namespace korvel::gtk {

// What a window was asked to be that GTK keeps no record of.
struct WindowTraits {
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  std::optional<settings::Theme> theme;
};

platform::WindowState window_state(GtkWindow* window, const WindowTraits& traits);
std::optional<platform::Monitor> window_monitor(GtkWindow* window);

platform::Monitor describe_monitor(GdkMonitor* monitor);
std::vector<platform::Monitor> display_monitors();
std::optional<platform::Monitor> display_primary_monitor();
std::expected<platform::PhysicalPosition, std::string> pointer_position();

// The WebKitGTK version the program runs on, "major.minor.micro".
std::string web_engine_version();

}  // namespace korvel::gtk
