#pragma once
// The GTK3 + WebKitGTK backend of the seam.

#include <memory>

#include "platform/backend.hpp"

namespace korvel::gtk {

// The Linux backend: GTK windows with WebKitGTK web views, the tray over
// the session bus, freedesktop notifications and xdg-open.
platform::Backend make_backend();

}  // namespace korvel::gtk
