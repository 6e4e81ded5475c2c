#pragma once
// The windows' icon list: the program's icon at the sizes the window system
// draws, set once as GTK's default for every window.

#include "settings/settings.hpp"

namespace korvel::gtk {

// The window system gets the icon at the sizes it draws, not as one large
// image: on X11 every window carries its icon list as a property, and the
// window manager reads and scales it. `icon`'s pixels must outlive every
// window (the program's are compiled in).
void set_window_icons(const settings::AppIcon& icon);

}  // namespace korvel::gtk
