"""What differs in a Wayland session, where the desktop keeps window places
and stacking to itself: the commands answer what the desktop gives, and the
rest of the program works as on X11. Runs in scripts/test's Weston pass and
under GNOME's compositor (headless mutter)."""
import os

import pytest

from conftest import SERVICE
from test_single_instance import start_watched

# Which compositor scripts/test runs this pass under: "weston" or "mutter".
COMPOSITOR = os.environ.get("KORVEL_COMPOSITOR", "weston")

pytestmark = [pytest.mark.wayland, pytest.mark.gnome,
              pytest.mark.skipif(os.environ.get("GDK_BACKEND") != "wayland",
                                 reason="needs the Wayland session of scripts/test")]

PROBE = """
  const w = (cmd, label) => call('plugin:window|' + cmd, {label});
  const out = {windows: await w('get_all_windows')};
  for (const label of ['main', 'mini'])
    for (const cmd of ['is_always_on_top', 'inner_position', 'outer_position', 'inner_size',
                       'is_visible', 'current_monitor'])
      out[label + ' ' + cmd] = await w(cmd, label);
  out.cursor = await w('cursor_position');
  report('probe', out);
"""


def test_mini_window_and_window_commands(service, start_korvel, bus_peer):
    korvel, _, item = start_watched(service, start_korvel, bus_peer)
    item.choose("迷你看盤視窗")
    assert service.wait_report("mini") == SERVICE + "mini"

    service.run(PROBE)
    got = service.wait_report("probe")
    assert got["windows"] == {"ok": True, "value": ["main", "mini"]}
    for label in ("main", "mini"):
        # Asked for on the mini window, but no Wayland client may keep itself
        # above others, and none learns where the desktop put it.
        assert got[f"{label} is_always_on_top"] == {"ok": True, "value": False}
        for cmd in ("inner_position", "outer_position"):
            assert got[f"{label} {cmd}"] == {"ok": True, "value": {"x": 0, "y": 0}}
        assert got[f"{label} is_visible"] == {"ok": True, "value": True}
        assert got[f"{label} current_monitor"]["ok"], got
    assert got["mini inner_size"]["value"]["width"] == 320 * got["mini current_monitor"][
        "value"]["scaleFactor"]
    if COMPOSITOR == "mutter":
        # GNOME's compositor gives every seat a pointer, but tells a client
        # where it is only once it has been over one of its windows.
        assert got["cursor"] == {"ok": True, "value": {"x": 0, "y": 0}}
    else:
        # Headless Weston has no pointer: a failure the page can read, no crash.
        assert got["cursor"] == {"ok": False, "error": "no pointer device"}
    assert korvel.running()


def test_second_start_shows_the_hidden_main_window(service, start_korvel, bus_peer):
    service.page("/", "<script>obey(); report('main', location.href)</script>")
    korvel = start_korvel()
    service.wait_report("main")
    service.run("await call('plugin:window|hide'); report('visible', await call('plugin:window|is_visible'))")
    assert service.wait_report("visible") == {"ok": True, "value": False}
    assert start_korvel().wait(timeout=60) == 0
    service.run("""
      while (!(await call('plugin:window|is_visible')).value) await new Promise(r => setTimeout(r, 100));
      report('visible', await call('plugin:window|is_visible'));""")
    assert service.wait_report("visible") == {"ok": True, "value": True}
    assert korvel.running()
