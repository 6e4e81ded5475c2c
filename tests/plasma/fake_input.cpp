// Pointer and keyboard input for the Plasma group, given through KWin's
// fake-input protocol as a real device would give it: plasmashell sees
// clicks, wheel turns and keys it cannot tell from a user's.
//   korvel_fake_input COMMAND...
//     move X Y       the pointer to X,Y (logical pixels of the output)
//     click BUTTON   press and release: left, right or middle
//     wheel STEPS    turn the vertical wheel by STEPS (negative: up)
//     key CODE       press and release a Linux key code
//     wait MS        let MS milliseconds pass
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fake = nullptr;

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  // pointer_motion_absolute came in 3, keyboard_key in 4.
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

int fail(const char* what) {
  std::fprintf(stderr, "korvel_fake_input: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return fail("no Wayland display");
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, nullptr);
  wl_display_roundtrip(display);
  if (!fake) return fail("the compositor offers no org_kde_kwin_fake_input 4");
  org_kde_kwin_fake_input_authenticate(fake, "Korvel tests", "the Plasma group's clicks");
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (command == "move") {
      const char* x = next();
      const char* y = next();
      if (!x || !y) return fail("move needs X and Y");
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(std::atoi(x)),
                                                      wl_fixed_from_int(std::atoi(y)));
    } else if (command == "click") {
      const char* which = next();
      const std::string b = which ? which : "";
      const uint32_t button = b == "left"     ? BTN_LEFT
                              : b == "right"  ? BTN_RIGHT
                              : b == "middle" ? BTN_MIDDLE
                                              : 0;
      if (!button) return fail("click needs left, right or middle");
      org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_PRESSED);
      wl_display_roundtrip(display);
      org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (command == "wheel") {
      const char* steps = next();
      if (!steps) return fail("wheel needs STEPS");
      // A wheel's step is 15 degrees, as libinput reports one.
      org_kde_kwin_fake_input_axis(fake, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                   wl_fixed_from_int(15 * std::atoi(steps)));
    } else if (command == "key") {
      const char* code = next();
      if (!code) return fail("key needs CODE");
      const auto key = static_cast<uint32_t>(std::atoi(code));
      org_kde_kwin_fake_input_keyboard_key(fake, key, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_roundtrip(display);
      org_kde_kwin_fake_input_keyboard_key(fake, key, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (command == "wait") {
      const char* ms = next();
      if (!ms) return fail("wait needs MS");
      wl_display_roundtrip(display);
      usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
    } else {
      return fail(("unknown command " + command).c_str());
    }
    wl_display_roundtrip(display);
  }
  org_kde_kwin_fake_input_destroy(fake);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
