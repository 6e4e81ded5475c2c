#include "platform/gtk/render_mode.hpp"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace korvel::gtk {
namespace {

bool truthy(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "0" && *value != "false";
}

// Kernel drivers whose render nodes carry no GL of their own: Mesa draws for
// them in software.
bool software_driver(std::string_view driver) { return driver == "vgem"; }

// Whether some render node has a driver that draws.
bool gpu_render_node(const RenderProbe& probe) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(probe.devices.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with("renderD")) continue;
    const std::string link = probe.drm_class + "/" + std::string(name) + "/device/driver";
    std::array<char, 256> target{};
    const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
    // A node whose driver cannot be read is taken to draw: acceleration is
    // only given up where it is known to be software.
    if (n <= 0) return true;
    std::string_view driver(target.data(), static_cast<std::size_t>(n));
    if (auto slash = driver.rfind('/'); slash != std::string_view::npos)
      driver.remove_prefix(slash + 1);
    if (!software_driver(driver)) return true;
  }
  return false;
}

}  // namespace

RenderProbe RenderProbe::current() {
  RenderProbe probe;
  probe.variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return probe;
}

Compositing choose_compositing(const RenderProbe& probe) {
  // The user's own choice of the engine's mode wins, either way.
  if (probe.variable("WEBKIT_DISABLE_COMPOSITING_MODE") ||
      probe.variable("WEBKIT_FORCE_COMPOSITING_MODE"))
    return Compositing::Engine;
  if (truthy(probe.variable("LIBGL_ALWAYS_SOFTWARE"))) return Compositing::Off;
  if (auto gallium = probe.variable("GALLIUM_DRIVER");
      gallium && (*gallium == "llvmpipe" || *gallium == "softpipe" || *gallium == "swr"))
    return Compositing::Off;
  return gpu_render_node(probe) ? Compositing::Engine : Compositing::Off;
}

}  // namespace korvel::gtk
