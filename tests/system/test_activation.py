"""Focus asked for with the token of the user's action. A second start passes
its launcher's token (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID) to the
program that runs, and the tray host's (ProvideXdgActivationToken) goes with
the click it came for; the main window is presented with it. A headless
desktop has no seat to give focus to, so the present itself is watched: on
Wayland the xdg_activation_v1.activate request the program sends (its
WAYLAND_DEBUG log), on X11 the window's startup id and the time of the
_NET_ACTIVE_WINDOW request it sends the window manager. Runs on X11 and
under GNOME's compositor (Weston knows no xdg-activation)."""
import os
import queue
import re
import select
import threading

import pytest

from conftest import wait_until, windows_titled, xprop
from test_single_instance import start_watched
from test_tray_and_mini import ITEM, ITEM_PATH

pytestmark = pytest.mark.gnome

WAYLAND = os.environ.get("GDK_BACKEND") == "wayland"
ACTIVATE = re.compile(r'xdg_activation_v1@\d+\.activate\("([^"]*)", wl_surface@\d+\)')
TIME = re.compile(r"_TIME(\d+)$")


class ActivationRequests:
    """The _NET_ACTIVE_WINDOW requests clients send the window manager on
    X11, as (window, time), watched on the root window."""

    def __init__(self):
        from Xlib import X, display
        self.X = X
        self.display = display.Display()
        self.atom = self.display.intern_atom("_NET_ACTIVE_WINDOW")
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()
        self.requests = queue.Queue()
        self.stopping = False
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stopping:
            ready, _, _ = select.select([self.display.fileno()], [], [], 0.2)
            while ready and self.display.pending_events():
                event = self.display.next_event()
                if event.type == self.X.ClientMessage and event.client_type == self.atom:
                    self.requests.put((event.window.id, event.data[1][1]))

    def clear(self):
        """Forgets the requests seen so far."""
        while not self.requests.empty():
            self.requests.get_nowait()

    def time_for(self, window, timeout=30):
        """The time of the next request to activate `window`."""
        while True:
            got, time = self.requests.get(timeout=timeout)
            if got == window:
                return time

    def close(self):
        self.stopping = True
        self.thread.join()
        self.display.close()


@pytest.fixture
def activation_requests():
    if WAYLAND:
        yield None
        return
    requests = ActivationRequests()
    yield requests
    requests.close()


def main_window_id(korvel):
    [main] = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))
    return main


def hide_main(service, requests):
    """Hides the main window; what was presented before is forgotten."""
    service.run("await call('plugin:window|hide'); report('hidden', await call('plugin:window|is_visible'))")
    assert service.wait_report("hidden") == {"ok": True, "value": False}
    if requests:
        requests.clear()


def wait_shown(service):
    service.run("""
      while (!(await call('plugin:window|is_visible')).value) await new Promise(r => setTimeout(r, 50));
      report('shown', null);""")
    service.wait_report("shown")


def assert_presented_with(korvel, requests, token):
    """The main window was presented with `token` (X11: and at its time)."""
    if WAYLAND:
        assert wait_until(lambda: token in ACTIVATE.findall(korvel.stderr()), timeout=30), (
            ACTIVATE.findall(korvel.stderr()))
        return
    main = main_window_id(korvel)
    time = requests.time_for(main)
    assert xprop(main, "_NET_STARTUP_ID").strip() == f'_NET_STARTUP_ID(UTF8_STRING) = "{token}"'
    launched = TIME.search(token)
    if launched:
        assert time == int(launched.group(1))
    else:
        assert time > 0  # the X server's time, never "now" (0)


def test_a_second_start_hands_its_launch_token_to_the_running_one(
        service, start_korvel, activation_requests):
    service.page("/", "<script>obey(); report('main', location.href)</script>")
    korvel = start_korvel(env_extra={"WAYLAND_DEBUG": "client",
                                     "XDG_ACTIVATION_TOKEN": "first-launch-0"})
    service.wait_report("main")
    if WAYLAND:
        # Its own launch's token, which GTK 3 does not read, shows its first window.
        assert_presented_with(korvel, activation_requests, "first-launch-0")
    launches = [
        # (what the launcher set, what the desktop knows: Wayland, X11)
        ({"DESKTOP_STARTUP_ID": "launcher-1_TIME4242"}, "launcher-1_TIME4242",
         "launcher-1_TIME4242"),
        ({"XDG_ACTIVATION_TOKEN": "xdg-token-2"}, "xdg-token-2", "xdg-token-2"),
        ({"XDG_ACTIVATION_TOKEN": "xdg-token-3", "DESKTOP_STARTUP_ID": "launcher-3_TIME77"},
         "xdg-token-3", "launcher-3_TIME77"),
    ]
    for env, on_wayland, on_x11 in launches:
        hide_main(service, activation_requests)
        second = start_korvel(env_extra=env)
        assert second.wait(timeout=60) == 0
        wait_shown(service)
        assert_presented_with(korvel, activation_requests, on_wayland if WAYLAND else on_x11)
    if WAYLAND:
        # The tokens it did not choose never reached the compositor.
        assert "launcher-3_TIME77" not in ACTIVATE.findall(korvel.stderr())
    assert korvel.running()


def test_the_tray_hosts_token_goes_with_its_click(service, start_korvel, bus_peer,
                                                   activation_requests):
    korvel, _, item = start_watched(service, start_korvel, bus_peer,
                                    env_extra={"WAYLAND_DEBUG": "client"})

    def provide(token):
        bus_peer.call(item.name, ITEM_PATH, ITEM, "ProvideXdgActivationToken", "s", (token,))

    hide_main(service, activation_requests)
    provide("tray-click_TIME777")
    item.click("Activate")
    wait_shown(service)
    assert_presented_with(korvel, activation_requests, "tray-click_TIME777")

    hide_main(service, activation_requests)
    provide("tray-menu_TIME888")
    item.choose("開啟主視窗")
    wait_shown(service)
    assert_presented_with(korvel, activation_requests, "tray-menu_TIME888")

    # A token no compositor would take (a Wayland message holds 4 KiB) is
    # dropped, and the click still brings the window back.
    hide_main(service, activation_requests)
    provide("x" * 5000)
    item.click("Activate")
    wait_shown(service)
    if WAYLAND:
        assert "x" * 5000 not in korvel.stderr()
    else:
        main = main_window_id(korvel)
        assert activation_requests.time_for(main) > 0
        assert "x" * 5000 not in xprop(main, "_NET_STARTUP_ID")
    assert korvel.running()
