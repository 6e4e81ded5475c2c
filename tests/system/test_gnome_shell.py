"""Korvel on GNOME Shell itself (43, headless, with Xwayland): its alerts in
the Shell's message tray, its tray item through the tray extension GNOME
users install, the dark style through GNOME's portal backend, focus handed
with a token the Shell issued, and the mini window kept above another
program's focused window. Run by scripts/test in a lane of its own
(scripts/lane, KORVEL_GNOME_SHELL=1), with the packages of scripts/deps'
gnome-shell group.
Headless, nothing makes user activity, so the Shell's focus-stealing
prevention never refuses: a row shows that a token is passed and used, not
that it was needed."""
import os
import queue
import shutil
import subprocess
import threading
import time

import pytest

from conftest import SERVICE, wait_until
from gnome_shell import APP_ID, GnomePortal, GnomeShell
from test_notifications import ICON
from test_desktop_style import DARK, LIGHT, STYLE_JS, heard_once
from test_tray_and_mini import MENU_LABELS, MINI_TITLE

pytestmark = [pytest.mark.gnome_shell,
              pytest.mark.skipif(not os.environ.get("KORVEL_GNOME_SHELL"),
                                 reason="runs in scripts/test's GNOME Shell lane")]

MAIN_TITLE = "Korvel"


@pytest.fixture
def shell(tmp_path):
    s = GnomeShell(tmp_path / "gnome-shell")
    yield s
    s.close()


@pytest.fixture
def bus(shell):
    """Every test of this lane talks on the Shell's session bus."""
    return shell.address


@pytest.fixture
def start_in_shell(shell, start_korvel):
    """Starts Korvel as the Shell's launcher would: no GDK_BACKEND."""
    def start(env_extra=None):
        return start_korvel(env_extra=dict(shell.client_env(), **(env_extra or {})),
                            env_remove=("GDK_BACKEND",))
    return start


class BusMonitor:
    """The method calls made on the session bus to one interface, as
    (sender, member, args), read by a monitor connection."""

    def __init__(self, address, interfaces):
        from gi.repository import Gio, GLib
        self.calls = queue.Queue()
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.conn.add_filter(self._filter)
        rules = [f"type='method_call',interface='{i}'" for i in interfaces]
        self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                            GLib.Variant("(asu)", (rules, 0)), None, Gio.DBusCallFlags.NONE,
                            10000, None)
        self._lock = threading.Lock()
        self.seen = []

    def _filter(self, conn, message, incoming):
        from gi.repository import Gio
        if not (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL):
            return message  # BecomeMonitor's own reply among them
        body = message.get_body()
        self.calls.put((message.get_sender(), message.get_member(),
                        body.unpack() if body is not None else ()))
        return None  # seen, not to be answered

    def next(self, member, timeout=30):
        """The next call of `member`; the ones before it are kept in `seen`."""
        while True:
            try:
                call = self.calls.get(timeout=timeout)
            except queue.Empty:
                raise AssertionError(f"no {member} call; before it: {self.seen}") from None
            self.seen.append(call)
            if call[1] == member:
                return call

    def close(self):
        self.conn.close_sync(None)


def shell_windows_titled(shell, title):
    return [w for w in shell.windows() if w["title"] == title]


def focused_title(shell):
    return shell.eval("global.display.focus_window ? global.display.focus_window.get_title() : null")


def start_on_page(service, start_in_shell, env_extra=None):
    service.page("/", "<script>obey(); report('main', location.href)</script>")
    service.page("/mini", "<script>report('mini', location.href)</script>")
    korvel = start_in_shell(env_extra)
    assert service.wait_report("main") == SERVICE
    return korvel


# --- the message tray -------------------------------------------------------

SOURCES = """Main.messageTray.getSources().map(s => ({
  title: s.title, app: s.app ? s.app.get_id() : null,
  notifications: s.notifications.map(n => ({title: n.title, body: n.bannerBodyText}))}))"""


def test_an_alert_reaches_the_shell_filed_under_korvel(service, shell, start_in_shell):
    service.page("/", """<script>
      new Notification("2330 台積電", {body: "到價 1000"});
      report('sent', null);</script>""")
    korvel = start_in_shell()
    service.wait_report("sent")
    # The Shell files notices of its own beside it ("System Information").
    alerted = lambda: [s for s in shell.eval(SOURCES)
                       if any(n["title"] == "2330 台積電" for n in s["notifications"])]
    [source] = wait_until(alerted, timeout=30)
    # The desktop entry named in the hint finds the installed program.
    assert source["title"] == "Korvel" and source["app"] == f"{APP_ID}.desktop", source
    assert source["notifications"] == [{"title": "2330 台積電", "body": "到價 1000"}]
    assert korvel.running()


# The icon the Shell draws on the banner: the notification's own, as GNOME
# Shell takes it from Notify (app_icon by its name, else image-data).
BANNER_ICON = """Main.messageTray.getSources().flatMap(s => s.notifications)
  .filter(n => n.title === 'icon').map(n => ({
    type: n.gicon ? imports.gi.GObject.type_name(n.gicon.constructor.$gtype) : null,
    names: n.gicon && n.gicon.get_names ? n.gicon.get_names() : null,
    size: n.gicon && n.gicon.get_width ? [n.gicon.get_width(), n.gicon.get_height()] : null}))"""


@pytest.mark.parametrize("icon_installed", [False, True], ids=["from the build tree", "installed"])
def test_the_banner_carries_korvels_icon(service, shell, start_in_shell, icon_installed):
    if icon_installed:  # where the package puts it
        apps = shell.data_home / "icons" / "hicolor" / "512x512" / "apps"
        apps.mkdir(parents=True)
        shutil.copy(ICON, apps / f"{APP_ID}.png")
    service.page("/", "<script>new Notification('icon'); report('sent', null)</script>")
    korvel = start_in_shell()
    service.wait_report("sent")
    [icon] = wait_until(lambda: shell.eval(BANNER_ICON), timeout=30)
    if icon_installed:
        # The theme's icon by name, as for every installed program.
        assert icon["type"] == "GThemedIcon" and APP_ID in icon["names"], icon
    else:
        # The program's own image, not the Shell's generic one.
        assert icon["type"] == "GdkPixbuf" and icon["size"] == [128, 128], icon
    assert korvel.running()


# --- the tray extension -----------------------------------------------------

# A pointer of the Shell's own: real clicks, so the extension handles them as
# a user's (with the event's time, for which it asks the Shell for a token).
POINTER_JS = """(() => {
  const {Clutter, GLib} = imports.gi;
  const seat = Clutter.get_default_backend().get_default_seat();
  if (!global._korvelPointer)
    global._korvelPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
  const p = global._korvelPointer;
  const now = () => GLib.get_monotonic_time();
  %s
})()"""


def click(shell, actor_js, count=1):
    """Moves the pointer onto the actor, lets the Shell see it there (entered
    even where the pointer already was), then clicks `count` times."""
    shell.eval(POINTER_JS % f"""const [x, y] = {CENTRE_JS % actor_js};
      p.notify_absolute_motion(now(), x - 2, y - 2);
      p.notify_absolute_motion(now(), x, y);""")
    time.sleep(0.3)
    shell.eval(POINTER_JS % f"""for (let i = 0; i < {count}; i++) {{
        p.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        p.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
      }}""")


INDICATOR_JS = """Object.keys(Main.panel.statusArea).filter(k => k.startsWith('appindicator-'))
  .map(k => Main.panel.statusArea[k])"""

CENTRE_JS = """(a => {
  const [x, y] = a.get_transformed_position();
  const [w, h] = a.get_transformed_size();
  return [x + w / 2, y + h / 2];
})(%s)"""


def double_click_icon(shell):
    # One click opens the menu; a double click asks the item to Activate.
    click(shell, f"({INDICATOR_JS})[0]", 2)


def menu_labels(shell):
    return shell.eval(f"""(() => {{
      const [i] = {INDICATOR_JS};
      return i && i.menu.isOpen ? i.menu._getMenuItems().filter(m => m.visible && m.label)
        .map(m => m.label.text) : null;
    }})()""")


def choose(shell, label):
    """Opens the item's menu (at once, without its animation) and clicks `label`."""
    shell.eval(f"(({INDICATOR_JS})[0]).menu.open(0)")
    assert wait_until(lambda: menu_labels(shell) == MENU_LABELS, timeout=30), menu_labels(shell)
    item = (f"({INDICATOR_JS})[0].menu._getMenuItems()"
            f".find(m => m.label && m.label.text === {label!r})")
    # Placed below the panel once the menu has been laid out.
    assert wait_until(lambda: shell.eval(
        f"({item}).mapped && ({item}).get_transformed_position()[1] > Main.panel.height"),
        timeout=30)
    click(shell, item)


def next_click(monitor):
    """The next menu Event "clicked", past the menu's "opened" and "closed"."""
    while True:
        call = monitor.next("Event")
        if call[2][1] == "clicked":
            return call


def test_the_tray_item_works_through_the_shells_extension(service, shell, start_in_shell):
    monitor = BusMonitor(shell.address, ["org.kde.StatusNotifierWatcher",
                                         "org.kde.StatusNotifierItem", "com.canonical.dbusmenu"])
    try:
        korvel = start_on_page(service, start_in_shell)
        shell_name = shell.eval("Gio.DBus.session.get_unique_name()")
        # The extension's watcher, the Shell's connection, is the one Korvel finds.
        assert monitor.next("RegisterStatusNotifierItem")
        assert shell.peer.name_owner("org.kde.StatusNotifierWatcher") == shell_name
        assert wait_until(lambda: shell.eval(f"({INDICATOR_JS}).length") == 1, timeout=30)
        # What the extension reads is what the item says of itself.
        assert shell.eval(f"({INDICATOR_JS})[0]._indicator.title") == "Korvel"

        [main] = wait_until(lambda: shell_windows_titled(shell, MAIN_TITLE), timeout=30)
        assert main["focused"], shell.windows()

        # The mini window item: a token for the click, then the click.
        choose(shell, "迷你看盤視窗")
        _, _, (token,) = monitor.next("ProvideXdgActivationToken")
        assert token
        sender, _, (_, _, _, timestamp) = next_click(monitor)
        assert sender == shell_name and timestamp > 0
        assert service.wait_report("mini") == SERVICE + "mini"
        assert wait_until(lambda: focused_title(shell) == MINI_TITLE, timeout=30), shell.windows()

        # The open item and a double click on the icon bring the main window forward,
        # each with a token of its own.
        tokens = {token}
        for bring_main, call in ((lambda: choose(shell, "開啟主視窗"), "Event"),
                                 (lambda: double_click_icon(shell), "Activate")):
            if focused_title(shell) != MINI_TITLE:
                service.run("await call('open_mini_window')")  # brought forward
                assert wait_until(lambda: focused_title(shell) == MINI_TITLE, timeout=30), \
                    shell.windows()
            bring_main()
            _, _, (token,) = monitor.next("ProvideXdgActivationToken")
            assert token not in tokens
            tokens.add(token)
            got = next_click(monitor) if call == "Event" else monitor.next(call)
            assert got[0] == shell_name
            assert wait_until(lambda: focused_title(shell) == MAIN_TITLE, timeout=30), \
                shell.windows()

        # The quit item ends the program.
        choose(shell, "結束")
        next_click(monitor)
        assert korvel.wait(timeout=30) == 0
        assert wait_until(lambda: shell.eval(f"({INDICATOR_JS}).length") == 0, timeout=30)
    finally:
        monitor.close()


# --- the style ---------------------------------------------------------------

def test_the_dark_style_through_gnomes_portal_at_start_and_live(service, shell, start_in_shell):
    portal = GnomePortal(shell)
    portal.set("prefer-dark")
    portal.start()
    try:
        service.page("/", "<script>followStyle('main').then(obey)</script>", STYLE_JS)
        korvel = start_in_shell()
        assert service.wait_report("style-main") == DARK
        for scheme, style, name in (("default", LIGHT, "light"), ("prefer-dark", DARK, "dark")):
            portal.set(scheme)
            heard_once(service, {"theme-changed-main": name})
            assert service.wait_report("media-main") is style["dark"]
        assert korvel.running()
    finally:
        portal.stop()


# --- a second start ------------------------------------------------------------

def test_a_second_start_with_the_shells_token_focuses_the_main_window(
        service, shell, start_in_shell):
    korvel = start_on_page(service, start_in_shell)
    wait_until(lambda: shell_windows_titled(shell, MAIN_TITLE), timeout=30)
    service.run("report('opened', await call('open_mini_window'))")
    service.wait_report("opened")
    assert wait_until(lambda: focused_title(shell) == MINI_TITLE, timeout=30), shell.windows()
    # The token the Shell's launcher hands a program it starts from Korvel's entry.
    token = shell.eval(f"""global.create_app_launch_context(
        global.display.get_current_time_roundtrip(), -1).get_startup_notify_id(
        Gio.DesktopAppInfo.new('{APP_ID}.desktop'), [])""")
    assert token
    second = start_in_shell({"XDG_ACTIVATION_TOKEN": token, "DESKTOP_STARTUP_ID": token})
    assert second.wait(timeout=60) == 0
    assert wait_until(lambda: focused_title(shell) == MAIN_TITLE, timeout=30), shell.windows()
    assert korvel.running()


# --- the mini window above other programs ------------------------------------

# Opens the mini window from the page and reports what the window facility
# answers for it once it is there.
OPEN_MINI_JS = """
  report('opened', await call('open_mini_window'));
  for (;;) {
    const all = await call('plugin:window|get_all_windows');
    if (all.value.includes('mini')) break;
    await new Promise(r => setTimeout(r, 100));
  }
  report('on top', await call('plugin:window|is_always_on_top', {label: 'mini'}));"""

OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="another program")
w.set_default_size(800, 700)
w.connect("destroy", Gtk.main_quit)
w.show_all()
w.present()
Gtk.main()
"""


def test_the_mini_window_stays_above_another_programs_focused_window(
        service, shell, start_in_shell):
    korvel = start_on_page(service, start_in_shell)
    service.run(OPEN_MINI_JS)
    assert service.wait_report("opened") == {"ok": True, "value": None}
    assert service.wait_report("on top") == {"ok": True, "value": True}
    assert wait_until(lambda: [w["above"] for w in shell_windows_titled(shell, MINI_TITLE)]
                      == [True], timeout=30), shell.windows()

    # Another program, a Wayland client, opened and focused over it.
    errors = shell.dir / "other.stderr"
    with open(errors, "wb") as err:
        other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_WINDOW], stderr=err,
                                 env=dict(shell.client_env(), GDK_BACKEND="wayland"))
    try:
        assert wait_until(lambda: shell_windows_titled(shell, "another program"), timeout=30), (
            shell.windows(), errors.read_text(errors="replace"))
        # Focused as the Shell focuses a window the user picks; a window
        # picked before the Shell has shown it is picked again.
        def pick():
            return shell.eval("""(() => {
              const w = global.get_window_actors().map(a => a.meta_window)
                  .find(w => w.get_title() === 'another program');
              if (w.has_focus()) return true;
              if (w.get_compositor_private().visible)
                Main.activateWindow(w, global.display.get_current_time_roundtrip());
              return false;
            })()""")
        assert wait_until(pick, timeout=30, interval=0.5), shell.windows()
        stack = [w["title"] for w in shell.windows()]
        assert stack.index(MINI_TITLE) > stack.index("another program"), stack
        assert stack.index(MINI_TITLE) > stack.index(MAIN_TITLE), stack
        [other_window] = shell_windows_titled(shell, "another program")
        assert not other_window["x11"] and not other_window["above"], other_window
        [mini] = shell_windows_titled(shell, MINI_TITLE)
        assert mini["above"] and mini["x11"], mini
    finally:
        other.terminate()
        other.wait(timeout=10)
    assert korvel.running()


@pytest.mark.parametrize("backend", ["wayland", "x11"])
def test_a_backend_the_user_chose_is_kept(service, shell, start_in_shell, backend):
    korvel = start_on_page(service, start_in_shell, {"GDK_BACKEND": backend})
    service.run(OPEN_MINI_JS)
    service.wait_report("opened")
    x11 = backend == "x11"
    assert wait_until(lambda: [(w["x11"], w["above"]) for w in shell_windows_titled(
        shell, MINI_TITLE)] == [(x11, x11)], timeout=30), shell.windows()
    # What the window facility answers is what the Shell does with the window.
    assert service.wait_report("on top") == {"ok": True, "value": x11}
    assert korvel.running()
