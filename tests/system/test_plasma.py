"""Korvel on KDE Plasma 5.27 itself (plasma_session.py): headless KWin with
Xwayland, kded5's StatusNotifierWatcher, plasmashell as the tray host and
notification server, and the settings portal with KDE's backend. Korvel is
started as a user starts it there: both displays set, no GDK_BACKEND. KWin's
scripting interface reads the windows' state. Runs in scripts/plasma-lane."""
import os
import signal
import subprocess
import sys

import pytest

from conftest import SERVICE, wait_until
from plasma_session import BusMonitor, PlasmaSession
from test_desktop_style import DARK, LIGHT, heard_once, start_styled
from test_tray_and_mini import MINI_TITLE, OK_NULL, Item

ROOT = os.environ.get("KORVEL_PLASMA_DIR")

pytestmark = [pytest.mark.plasma,
              pytest.mark.skipif(not ROOT, reason="needs the session of scripts/plasma-lane")]

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
OTHER_TITLE = "Another program"
# Another program's window: a GTK Wayland client, shown focused.
OTHER_PY = f"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title={OTHER_TITLE!r})
w.set_default_size(1200, 800)
w.connect("destroy", Gtk.main_quit)
w.show_all()
w.present()
Gtk.main()
"""


def _interrupted(signum, frame):
    raise KeyboardInterrupt


@pytest.fixture(scope="session")
def plasma():
    session = PlasmaSession(ROOT)
    saved = dict(os.environ)
    # An ended lane (SIGTERM) ends the session too: pytest tears its
    # fixtures down on an interrupt.
    signal.signal(signal.SIGTERM, _interrupted)
    try:
        session.start()
        os.environ.update(session.env)
        yield session
    finally:
        os.environ.clear()
        os.environ.update(saved)
        session.stop()


@pytest.fixture
def bus(plasma):
    """The session's bus, for start_korvel and bus_peer."""
    return plasma.address


@pytest.fixture
def monitor(plasma, tmp_path):
    m = BusMonitor(plasma.address, tmp_path / "monitor.log")
    yield m
    m.close()


@pytest.fixture
def other_program(plasma):
    procs = []

    def start():
        env = dict(os.environ, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        procs.append(subprocess.Popen([sys.executable, "-c", OTHER_PY], env=env))
        return procs[-1]

    yield start
    for proc in procs:
        proc.terminate()
        proc.wait(timeout=10)


def window(plasma, pid, caption):
    """KWin's reading of the program's window titled `caption`, or None."""
    found = [w for w in plasma.windows() if w["pid"] == pid and w["caption"] == caption]
    return found[0] if len(found) == 1 else None


def registered_items(peer):
    return peer.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                             "RegisteredStatusNotifierItems")


def start_in_session(service, start_korvel, bus_peer, env_extra=None):
    """Korvel with an obeying main page, once kded5's watcher lists its item
    and the page has loaded."""
    service.page("/", "<script>obey(); report('main', location.href)</script>")
    service.page("/mini", "<script>report('mini', location.href)</script>")
    korvel = start_korvel(env_extra=env_extra)
    name = f"org.kde.StatusNotifierItem-{korvel.proc.pid}-1"
    assert wait_until(lambda: f"{name}/StatusNotifierItem" in registered_items(bus_peer),
                      timeout=60), (registered_items(bus_peer), korvel.stderr())
    try:
        loaded = service.wait_report("main")
    except AssertionError as e:
        raise AssertionError(f"{e}; the program said: {korvel.stderr()}") from None
    assert loaded == SERVICE
    return korvel, Item(bus_peer, name)


def test_the_tray_item_registers_with_kded5_and_plasmashell_reads_it(
        plasma, service, start_korvel, bus_peer, monitor):
    korvel, item = start_in_session(service, start_korvel, bus_peer)
    # The watcher is kded5's, the host plasmashell.
    kded = [p for p in plasma.procs if p.args[0] == "kded5"][0]
    assert plasma.owner_pid(WATCHER) == kded.pid
    assert bus_peer.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                 "IsStatusNotifierHostRegistered") is True
    shell = bus_peer.name_owner("org.kde.plasmashell")
    ours = {item.name, bus_peer.name_owner(item.name)}

    def read_by_shell(member, path, first):
        return [m for m in monitor.messages()
                if m["kind"] == "method call" and m["sender"] == shell
                and m["destination"] in ours and m["member"] == member and m["path"] == path
                and m["first"] == first]

    assert wait_until(lambda: read_by_shell("GetAll", "/StatusNotifierItem", ITEM_INTERFACE),
                      timeout=30), monitor.messages()[-20:]
    # The whole menu, from its root.
    assert wait_until(lambda: read_by_shell("GetLayout", item.menu_path, 0), timeout=30)
    assert korvel.running()


KEY_DOWN, KEY_ENTER = 108, 28  # Linux key codes


def find_tray_icon(plasma, monitor, item):
    """Where plasmashell's panel shows the item's icon: a place, from the
    panel's right end, where a wheel turn reaches the item."""
    [panel] = [w for w in plasma.windows() if w["dock"]]
    x0, y0, width, height = panel["geometry"]
    y = y0 + height // 2
    ours = {item.name, item.peer.name_owner(item.name)}

    def scrolls():
        return len([m for m in monitor.messages()
                    if m["member"] == "Scroll" and m["destination"] in ours])

    tried = []
    for x in range(x0 + width - 8, x0 + width // 2, -8):
        plasma.input("move", x, y, "wheel", 1, "wait", 50)
        tried.append(x)
        if scrolls():
            # A slow answer may come a step or two late: the last places are
            # tried again, each waited for.
            for candidate in reversed(tried[-3:]):
                before = scrolls()
                plasma.input("move", candidate, y, "wheel", 1)
                if wait_until(lambda: scrolls() > before, timeout=5):
                    return candidate, y
    raise AssertionError(f"no icon of the item on the panel {panel}")


def test_real_clicks_on_the_tray_icon_and_its_menu_through_plasmashell(
        plasma, service, start_korvel, bus_peer, monitor):
    korvel, item = start_in_session(service, start_korvel, bus_peer)
    pid = korvel.proc.pid
    shell = bus_peer.name_owner("org.kde.plasmashell")
    ours = {item.name, bus_peer.name_owner(item.name)}
    x, y = find_tray_icon(plasma, monitor, item)

    def from_shell(member):
        return [m for m in monitor.messages() if m["kind"] == "method call"
                and m["sender"] == shell and m["destination"] in ours and m["member"] == member]

    # A left click: plasmashell hands a token of KWin's, then activates.
    plasma.input("move", x, y, "click", "left")
    assert wait_until(lambda: from_shell("Activate"), timeout=30)
    [token] = from_shell("ProvideXdgActivationToken")
    assert token["args"][0]
    assert wait_until(lambda: (window(plasma, pid, "Korvel") or {}).get("active"), timeout=30)


    # A right click opens the menu plasmashell draws; the second item, chosen
    # with the keyboard, opens the mini window focused.
    plasma.input("click", "right", "wait", 500, "key", KEY_DOWN, "key", KEY_DOWN, "key", KEY_ENTER)
    assert wait_until(lambda: [m for m in from_shell("Event") if m["args"][1:] == ["clicked"]],
                      timeout=30), from_shell("Event")
    assert service.wait_report("mini") == SERVICE + "mini"
    assert wait_until(lambda: (window(plasma, pid, MINI_TITLE) or {}).get("active"), timeout=30)
    _, (_, _, children) = item.layout()
    ids = {props["label"]: i for i, props, _ in children}
    clicked = [m["args"][0] for m in from_shell("Event") if m["args"][1:] == ["clicked"]]
    assert clicked == [ids["迷你看盤視窗"]]

    # The third, "結束", ends the program; kded5 drops its item.
    plasma.input("move", x, y, "click", "right", "wait", 500,
                 "key", KEY_DOWN, "key", KEY_DOWN, "key", KEY_DOWN, "key", KEY_ENTER)
    assert korvel.wait(timeout=30) == 0
    clicked = [m["args"][0] for m in from_shell("Event") if m["args"][1:] == ["clicked"]]
    assert clicked == [ids["迷你看盤視窗"], ids["結束"]]
    assert wait_until(lambda: not any(f"-{pid}-" in i for i in registered_items(bus_peer)),
                      timeout=30), registered_items(bus_peer)


def test_an_alert_is_answered_by_plasmashell(plasma, service, start_korvel, monitor, bus_peer):
    service.page("/", "<script>new Notification('2330 台積電', {body: '到價 1000'})</script>")
    korvel = start_korvel()
    shell = bus_peer.name_owner("org.freedesktop.Notifications")
    assert shell == bus_peer.name_owner("org.kde.plasmashell")

    def answered():
        messages = monitor.messages()
        calls = [m for m in messages if m["kind"] == "method call" and m["member"] == "Notify"
                 and m["interface"] == "org.freedesktop.Notifications"]
        for call in calls:
            replies = [m for m in messages if m["kind"] == "method return"
                       and m["sender"] == shell and m["destination"] == call["sender"]
                       and m["reply_serial"] == call["serial"]]
            if replies:
                return call, replies[0]
        return None

    got = wait_until(answered, timeout=60)
    assert got, (korvel.stderr(), [m for m in monitor.messages() if m["member"] == "Notify"])
    call, reply = got
    # The program's own call, its app_name first; plasmashell numbers it.
    assert plasma.owner_pid(call["sender"]) == korvel.proc.pid
    assert call["first"] == "Korvel"
    # Run from the build tree, no icon of Korvel's is installed: its own
    # image goes with the alert, for plasmashell to draw.
    assert call["args"][2] == "" and "image-data" in call["strings"], call
    assert isinstance(reply["first"], int) and reply["first"] > 0, reply
    assert korvel.running()


def test_the_colour_scheme_through_kdes_portal_at_start_and_live(plasma, service,
                                                                  start_korvel):
    plasma.apply_colour_scheme("BreezeDark")
    try:
        korvel, style = start_styled(service, start_korvel)
        # Dark before the page asked: the start read KDE's portal.
        assert style == DARK
        for scheme, style, name in (("BreezeLight", LIGHT, "light"), ("BreezeDark", DARK, "dark")):
            plasma.apply_colour_scheme(scheme)
            heard_once(service, {"theme-changed-main": name})
            assert service.wait_report("media-main") is style["dark"]
            service.run("report('style-main', await style())")
            assert service.wait_report("style-main") == style
        assert korvel.running()
    finally:
        plasma.apply_colour_scheme("BreezeLight")


def open_mini_and_another_program(plasma, service, korvel, other_program):
    """Opens the mini window from the page, then another program's window,
    focused; answers KWin's reading of both and the page's is_always_on_top."""
    pid = korvel.proc.pid
    service.run("report('opened', await call('open_mini_window'))")
    assert service.wait_report("opened") == OK_NULL
    assert wait_until(lambda: window(plasma, pid, MINI_TITLE), timeout=30)
    other = other_program()
    assert wait_until(lambda: (window(plasma, other.pid, OTHER_TITLE) or {}).get("active"),
                      timeout=30), plasma.windows()
    service.run("report('on-top', await call('plugin:window|is_always_on_top', {label: 'mini'}))")
    return (window(plasma, pid, MINI_TITLE), window(plasma, other.pid, OTHER_TITLE),
            service.wait_report("on-top"))


def test_the_mini_window_stays_above_another_programs_focused_window(
        plasma, service, start_korvel, bus_peer, other_program):
    korvel, _ = start_in_session(service, start_korvel, bus_peer)
    assert "GDK_BACKEND" not in os.environ
    mini, other, on_top = open_mini_and_another_program(plasma, service, korvel, other_program)
    # Korvel runs on Xwayland, the other program as a Wayland client.
    assert mini["x11"] is True and other["x11"] is False
    assert mini["keepAbove"] is True and mini["active"] is False
    assert mini["stackingOrder"] > other["stackingOrder"], (mini, other)
    assert on_top == {"ok": True, "value": True}
    assert korvel.running()


def test_a_users_wayland_backend_is_kept_and_the_mini_window_is_not_above(
        plasma, service, start_korvel, bus_peer, other_program):
    korvel, _ = start_in_session(service, start_korvel, bus_peer,
                                 env_extra={"GDK_BACKEND": "wayland"})
    mini, other, on_top = open_mini_and_another_program(plasma, service, korvel, other_program)
    assert mini["x11"] is False
    # What KWin does, and so what the page is told.
    assert mini["keepAbove"] is False
    assert other["stackingOrder"] > mini["stackingOrder"], (mini, other)
    assert on_top == {"ok": True, "value": False}
    assert korvel.running()


def test_the_users_own_toggle_of_keep_above_is_what_the_page_hears(
        plasma, service, start_korvel, bus_peer, other_program):
    korvel, _ = start_in_session(service, start_korvel, bus_peer)
    pid = korvel.proc.pid
    mini, other, on_top = open_mini_and_another_program(plasma, service, korvel, other_program)
    assert mini["keepAbove"] is True and on_top == {"ok": True, "value": True}
    probe = "report('on-top', await call('plugin:window|is_always_on_top', {label: 'mini'}))"
    # Turned off from the window's menu: KWin lets the focused window cover
    # it, and the page is told; turned on again, it is above again.
    for keep in (False, True):
        plasma.set_keep_above(pid, MINI_TITLE, keep)
        assert wait_until(lambda: window(plasma, pid, MINI_TITLE)["keepAbove"] is keep)
        mini, other = window(plasma, pid, MINI_TITLE), window(plasma, other["pid"], OTHER_TITLE)
        assert (mini["stackingOrder"] > other["stackingOrder"]) is keep, (mini, other)

        def heard():
            service.run(probe)
            return service.wait_report("on-top") == {"ok": True, "value": keep}
        assert wait_until(heard, timeout=10)
    assert korvel.running()
