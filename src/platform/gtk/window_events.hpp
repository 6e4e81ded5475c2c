#pragma once
// The window system's own reports about one window and its web view (moves,
// resizes, focus, file drags, ...), read from GTK signals.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"

namespace korvel::gtk {

using WindowEventSink = std::function<void(const platform::WindowEvent& event)>;

// Reports the window's opening to `emit` and connects the window's and the
// view's signals to it for as long as the window lives; a second call for
// the same window does nothing. A value is reported each time GTK signals
// it, whether or not it changed. Sizes and positions are in physical pixels.
// UI thread.
void connect_window_events(GtkWindow* window, WebKitWebView* view, WindowEventSink emit);

// Dark when the settings ask for a dark variant, or else when the theme is a
// dark one by name: the GTK_THEME variable's ("Adwaita:dark",
// "Adwaita-dark") where it is set, the settings' theme name ("Adwaita-dark")
// where it is not. Light otherwise. The web engine reads the same for the
// pages' prefers-color-scheme.
settings::Theme theme_for(bool prefer_dark, std::string_view gtk_theme_name,
                          const char* gtk_theme_variable = nullptr);

// The local paths of the file addresses in a text/uri-list; others are left out.
std::vector<std::string> paths_from_uris(const char* const* uris);

}  // namespace korvel::gtk
