#pragma once
// Whether the engine should draw pages without compositing: where its GL
// would be a software one (no GPU render node, or Mesa told to draw in
// software), compositing costs a CPU core's worth of drawing for what a
// page shows; without it the same pages draw for a fraction. Read from the
// environment and the device nodes only: no GL context is made to ask.

#include <functional>
#include <optional>
#include <string>

namespace korvel::gtk {

struct RenderProbe {
  // An environment variable's value, or nothing when unset.
  std::function<std::optional<std::string>(const char*)> variable;
  std::string devices = "/dev/dri";      // where the render nodes are
  std::string drm_class = "/sys/class/drm";  // each node's driver, as a link
  // The process's own environment and the system's directories.
  static RenderProbe current();
};

enum class Compositing {
  Engine,  // the engine's own choice: a GPU draws, or the user chose
  Off,     // software GL: the web views are not to composite
};

Compositing choose_compositing(const RenderProbe& probe);

}  // namespace korvel::gtk
