#pragma once
// The window system's own events about one window and its web view
// (`host://resize`, `host://focus`, file drags, ...), read from GTK signals.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::gtk {

// Receives an event name and its payload as JSON text ("null" when none).
using WindowEventSink = std::function<void(const std::string& event, const std::string& payload_json)>;

// Connects the window's and the view's signals to `emit` for as long as the
// window lives; a second call for the same window does nothing. Sizes and
// positions are in physical pixels. UI thread.
void connect_window_events(GtkWindow* window, WebKitWebView* view, WindowEventSink emit);

// "dark" when the settings ask for a dark variant or the theme is a dark
// one by name ("Adwaita-dark"), "light" otherwise.
std::string theme_name_for(bool prefer_dark, std::string_view gtk_theme_name);

// The local paths of the file addresses in a text/uri-list; others are left out.
std::vector<std::string> paths_from_uris(const char* const* uris);

}  // namespace korvel::gtk
