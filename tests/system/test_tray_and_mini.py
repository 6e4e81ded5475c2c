"""The tray icon over D-Bus and the mini quote window. The test itself is the
desktop's tray: it owns the StatusNotifierWatcher name on the private bus and
talks to the item and its menu the way a tray host does."""
import os
import queue
import subprocess

import pytest

from conftest import (HERE, SERVICE, BusPeer, active_window, close_window, wait_until,
                      web_processes, window_exists, windows_titled, xprop)

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  </interface>
</node>"""
ITEM_PATH = "/StatusNotifierItem"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
MENU_LABELS = ["開啟主視窗", "迷你看盤視窗", "結束"]
TOOLTIP = "柯維爾 台股到價提醒"
MINI_TITLE = "柯維爾 迷你看盤"
OK_NULL = {"ok": True, "value": None}


class Watcher:
    """A StatusNotifierWatcher that notes every item that registers."""

    def __init__(self, peer):
        self.peer = peer
        self.registrations = queue.Queue()
        # Exported before the name is owned, so an item that registers as soon
        # as the name appears finds the object.
        peer.export("/StatusNotifierWatcher", WATCHER_XML, self._on_call)
        peer.own_name(WATCHER)

    def _on_call(self, sender, method, args):
        if method == "RegisterStatusNotifierItem":
            self.registrations.put((sender, args[0]))

    def next_registration(self, timeout=60):
        try:
            return self.registrations.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no item registered within {timeout}s") from None


class Item:
    """The program's tray item as a host sees it."""

    def __init__(self, peer, name):
        self.peer = peer
        self.name = name
        self.menu_path = self.prop("Menu")

    def prop(self, name):
        return self.peer.get_property(self.name, ITEM_PATH, ITEM, name)

    def click(self, method):
        self.peer.call(self.name, ITEM_PATH, ITEM, method, "ii", (0, 0))

    def menu(self, method, signature=None, args=()):
        return self.peer.call(self.name, self.menu_path, MENU, method, signature, args)

    def layout(self):
        return self.menu("GetLayout", "iias", (0, -1, []))

    def choose(self, label):
        _, (_, _, children) = self.layout()
        [item_id] = [i for i, props, _ in children if props.get("label") == label]
        variant = self.peer.GLib.Variant("i", 0)
        self.menu("Event", "isvu", (item_id, "clicked", variant, 0))


def start_with_tray(service, start_korvel, bus_peer, main_html):
    """Starts the program under a watcher; answers the program, its item and
    its main window once the main page has loaded."""
    watcher = Watcher(bus_peer)
    service.page("/", main_html + "<script>report('main', location.href)</script>")
    service.page("/mini", "<script>report('mini', location.href)</script>")
    korvel = start_korvel()
    _, name = watcher.next_registration()
    item = Item(bus_peer, name)
    assert service.wait_report("main") == SERVICE
    [main] = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))
    return korvel, item, main


@pytest.mark.wayland
def test_item_registers_and_describes_itself(service, start_korvel, bus_peer):
    watcher = Watcher(bus_peer)
    service.page("/", "")
    korvel = start_korvel()
    sender, name = watcher.next_registration()
    assert name == f"org.kde.StatusNotifierItem-{korvel.proc.pid}-1"
    assert bus_peer.name_owner(name) == sender

    item = Item(bus_peer, name)
    assert [item.prop(p) for p in ("Category", "Id", "Title", "Status", "ItemIsMenu")] == [
        "ApplicationStatus", "com.korvel.desktop", "Korvel", "Active", False]
    _, _, title, _ = item.prop("ToolTip")
    assert title == TOOLTIP

    # The full-size image is the application icon, ARGB in network byte order.
    pixmaps = item.prop("IconPixmap")
    [big] = [bytes(data) for w, h, data in pixmaps if (w, h) == (512, 512)]
    assert len(big) == 512 * 512 * 4
    assert set(big[0::4]) == {255}, "the icon is opaque"
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    png = GdkPixbuf.Pixbuf.new_from_file(os.path.join(HERE, "..", "..", "icons", "icon.png"))
    assert (png.get_width(), png.get_height(), png.get_n_channels()) == (512, 512, 4)
    rgba = png.get_pixels()
    argb = bytearray(len(rgba))
    argb[0::4], argb[1::4], argb[2::4], argb[3::4] = rgba[3::4], rgba[0::4], rgba[1::4], rgba[2::4]
    assert big == bytes(argb)

    _, (root, _, children) = item.layout()
    assert root == 0
    assert [props["label"] for _, props, _ in children] == MENU_LABELS
    for _, props, grandchildren in children:
        assert props.get("enabled", True) is True and props.get("visible", True) is True
        assert props.get("type", "standard") == "standard"
        assert not {"shortcut", "icon-name", "icon-data", "children-display",
                    "toggle-type"} & set(props)
        assert grandchildren == []
    assert korvel.running()


def test_mini_window_from_menu_and_page_and_focus(service, start_korvel, bus_peer):
    korvel, item, main = start_with_tray(service, start_korvel, bus_peer, "<script>obey()</script>")
    pid = korvel.proc.pid

    def page_opens_mini(args):
        service.run(f"report('opened', await call('open_mini_window', {args}))")
        assert service.wait_report("opened") == OK_NULL

    # From the page, from the menu twice, and from the page with extra keys.
    page_opens_mini("{}")
    item.choose("迷你看盤視窗")
    item.choose("迷你看盤視窗")
    page_opens_mini("{label: 'other', url: 'https://example.com/', width: 5}")

    assert service.wait_report("mini") == SERVICE + "mini"
    [mini] = wait_until(lambda: windows_titled(MINI_TITLE, pid))
    # Every request above has been handled; none made a second window.
    assert service.no_report("mini", 3)
    assert windows_titled(MINI_TITLE, pid) == [mini]
    assert wait_until(lambda: "_NET_WM_STATE_ABOVE" in xprop(mini, "_NET_WM_STATE"))
    hints = xprop(mini, "WM_NORMAL_HINTS")
    assert "program specified minimum size: 320 by 600" in hints, hints
    assert "program specified maximum size: 320 by 600" in hints, hints

    # Created focused; each kind of click on the icon, and the open item,
    # bring the main window forward again.
    assert wait_until(lambda: active_window() == mini), active_window()
    for bring_main in (lambda: item.click("Activate"), lambda: item.click("SecondaryActivate"),
                       lambda: item.click("ContextMenu"), lambda: item.choose("開啟主視窗")):
        if active_window() != mini:
            page_opens_mini("{}")  # an open mini window is only brought forward
            assert wait_until(lambda: active_window() == mini), active_window()
        bring_main()
        assert wait_until(lambda: active_window() == main), active_window()
    assert windows_titled(MINI_TITLE, pid) == [mini]
    assert service.no_report("mini", 1)


def test_closing_main_keeps_the_program_while_mini_is_open(service, start_korvel, bus_peer):
    korvel, item, main = start_with_tray(
        service, start_korvel, bus_peer, "<script>call('open_mini_window', {})</script>")
    pid = korvel.proc.pid
    service.wait_report("mini")
    [mini] = wait_until(lambda: windows_titled(MINI_TITLE, pid))

    close_window(main)
    assert wait_until(lambda: not window_exists(main))
    # The program and its tray stay; with no main window, the icon's clicks
    # and the open item do nothing.
    item.click("Activate")
    item.choose("開啟主視窗")
    assert item.prop("ToolTip")[2] == TOOLTIP
    assert korvel.running()
    assert windows_titled("Korvel", pid) == []
    assert windows_titled(MINI_TITLE, pid) == [mini]

    close_window(mini)
    assert korvel.wait(timeout=60) == 0


def test_mini_page_shares_the_main_page_process_as_a_window_of_its_own(service, start_korvel):
    # Each page reports the labels its scripts gave it and the title of the
    # window its calls are made for (a window command's own window).
    whoami = """(async () => {{
      report('{0}', {{metadata: window.__BRIDGE_INTERNALS__.metadata,
                      title: await call('plugin:window|title', {{}})}});
      {1}
    }})();"""
    service.page("/", "<script>" + whoami.format("main", "await call('open_mini_window', {});")
                 + "</script>")
    service.page("/mini", "<script>" + whoami.format("mini", "obey();") + "</script>")
    korvel = start_korvel()
    pid = korvel.proc.pid
    assert service.wait_report("main", timeout=60) == {
        "metadata": {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
        "title": {"ok": True, "value": "Korvel"}}
    assert service.wait_report("mini", timeout=60) == {
        "metadata": {"currentWindow": {"label": "mini"}, "currentWebview": {"label": "mini"}},
        "title": {"ok": True, "value": MINI_TITLE}}
    # One web process shows both pages.
    assert len(web_processes(pid)) == 1

    # Without the main window, the mini page goes on in the process alone.
    [main] = wait_until(lambda: windows_titled("Korvel", pid))
    close_window(main)
    assert wait_until(lambda: not window_exists(main))
    service.run("report('after', await call('plugin:window|title', {}))")
    assert service.wait_report("after") == {"ok": True, "value": MINI_TITLE}
    assert len(web_processes(pid)) == 1
    assert korvel.running()


def test_quit_item_ends_the_program_with_both_windows_open(service, start_korvel, bus_peer):
    korvel, item, main = start_with_tray(
        service, start_korvel, bus_peer, "<script>call('open_mini_window', {})</script>")
    service.wait_report("mini")
    assert wait_until(lambda: windows_titled(MINI_TITLE, korvel.proc.pid))
    item.choose("結束")
    assert korvel.wait(timeout=60) == 0


def test_a_watcher_that_comes_later_gets_the_registration(service, bus, start_korvel, bus_peer):
    service.page("/", "<script>report('main', location.href)</script>")
    korvel = start_korvel()
    service.wait_report("main")
    name = f"org.kde.StatusNotifierItem-{korvel.proc.pid}-1"
    owner = wait_until(lambda: bus_peer.name_owner(name))
    assert owner

    watcher = Watcher(bus_peer)
    assert watcher.next_registration() == (owner, name)

    # The tray restarts: another watcher takes the name and gets the item too.
    bus_peer.release_name(WATCHER)
    restarted = BusPeer(bus)
    try:
        again = Watcher(restarted)
        assert again.next_registration() == (owner, name)
    finally:
        restarted.close()
    assert korvel.running()


def test_demo_board_button_opens_the_mini_window(service, start_korvel):
    demo = os.path.join(HERE, "..", "..", "demo")

    def demo_file(name):
        with open(os.path.join(demo, name), "rb") as f:
            return f.read()

    def demo_page(name, script):
        # The demo's page with the harness and the test's script added.
        html = demo_file(name).decode().replace(
            "</head>", f'<script src="/harness.js"></script><script>{script}</script></head>')
        return html.encode(), "text/html; charset=utf-8"

    service.routes["/board.js"] = (demo_file("board.js"), "text/javascript")
    service.routes["/style.css"] = (demo_file("style.css"), "text/css")
    service.routes["/"] = demo_page("index.html", """
      addEventListener('load', () => {
        const r = document.getElementById('mini').getBoundingClientRect();
        report('button', {x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2)});
      });""")
    service.routes["/mini"] = demo_page("mini.html", "report('mini', location.href)")
    korvel = start_korvel()
    pid = korvel.proc.pid
    button = service.wait_report("button")
    [main] = wait_until(lambda: windows_titled("Korvel", pid))
    subprocess.run(["xdotool", "mousemove", "--window", str(main), str(button["x"]),
                    str(button["y"]), "click", "1"], check=True)
    assert service.wait_report("mini") == SERVICE + "mini"
    assert wait_until(lambda: len(windows_titled(MINI_TITLE, pid)) == 1)
