#pragma once
// Focus asked for with the token of the user's action that asked for it. A
// launcher hands one to the program it starts (XDG_ACTIVATION_TOKEN,
// DESKTOP_STARTUP_ID), a tray host to its item (ProvideXdgActivationToken).
// On Wayland GNOME and KDE give focus to a window presented with such a
// token and to nothing else; on X11 the startup id's time tells the window
// manager when the user asked. UI thread only.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::gtk {

// Whether `token` may be passed on: 1 to 1,024 bytes of UTF-8 without
// control characters. Anything else (a peer on the bus may send anything)
// is dropped: a longer one would not fit a Wayland message.
bool usable_token(std::string_view token);

// The X server time at the end of a startup id ("..._TIME<n>"); nullopt
// when it carries none.
std::optional<std::uint32_t> startup_id_time(std::string_view startup_id);

// The tokens a launcher gave a start, the unusable ones left out.
struct LaunchTokens {
  std::string activation_token;  // XDG_ACTIVATION_TOKEN
  std::string startup_id;        // DESKTOP_STARTUP_ID
  // The one the desktop of `display` knows, the other where it is missing:
  // the xdg-activation token on Wayland, the startup id on X11.
  const std::string& for_display(GdkDisplay* display) const;
};

// Reads the launcher's tokens and takes XDG_ACTIVATION_TOKEN out of the
// environment, so that programs this one starts do not reuse it. Call before
// GTK starts: GTK takes DESKTOP_STARTUP_ID out itself, for its first window.
LaunchTokens take_launch_tokens();

// Has GTK's first window on Wayland use the launch's xdg-activation token,
// which GTK 3 does not read. Call once GTK has started.
void adopt_launch_token(const LaunchTokens& launch);

// Shows `window` and brings it forward with `token` (empty: none): on
// Wayland, GTK activates its surface with the token (xdg-activation); on
// X11 the window carries the token as its startup id, and is presented at
// the id's time, or the X server's time where the id has none.
void present(GtkWindow* window, const std::string& token);

// The program's name on the session bus: a GApplication whose activations
// carry the token of the start that asked. A start that finds the program
// running sends its launch tokens with the activation (in the platform
// data, as "activation-token" and "desktop-startup-id"); while the running
// one emits "activate", activation_token() answers the token that came
// (LaunchTokens::for_display).
GApplication* new_single_instance(const char* id, LaunchTokens launch);
std::string activation_token(GApplication* instance);

}  // namespace korvel::gtk
