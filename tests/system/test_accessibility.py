"""Korvel with a screen reader and with large text: the real accessibility
bus and registry (at-spi2-core's bus launcher and registryd) on the test's
private session bus, the program started with its accessibility bridge on,
and a listener written with pyatspi that hears what a screen reader hears."""
import json
import os
import queue
import subprocess
import sys
import threading
import time

import pytest

from conftest import HERE, BusPeer, active_window, inner_size, wait_until, windows_titled
from session_bus import PrivateBus

pytestmark = pytest.mark.accessibility

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
STATUS = ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status")

@pytest.fixture
def bus():
    """The test's session bus, with the accessibility bus launcher on it as a
    desktop session has it (no screen reader on yet). The launcher starts the
    accessibility bus, whose own configuration activates the registry."""
    daemon = PrivateBus()  # starts nothing: only what the test starts is on it
    address = daemon.address
    # Without a display: the launcher would publish the bus on the X
    # server's root window, where every other test's program would find it.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(DBUS_SESSION_BUS_ADDRESS=address, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately", "--a11y=0",
                                 "--screen-reader=0"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    peer = BusPeer(address)
    try:
        assert wait_until(lambda: peer.name_owner(STATUS[0]), timeout=30), "no a11y bus"
    finally:
        peer.close()
    yield address
    os.killpg(launcher.pid, 15)
    launcher.wait(timeout=10)
    daemon.close()


@pytest.fixture
def a11y(bus):
    """The address of the accessibility bus the test's launcher started. Given
    to every process by AT_SPI_BUS_ADDRESS: the toolkits read a bus address
    published on the X server's root window before they ask the session bus,
    and another program on the test's display may have left one there."""
    peer = BusPeer(bus)
    try:
        address = peer.call(STATUS[0], STATUS[1], "org.a11y.Bus", "GetAddress")[0]
    finally:
        peer.close()
    assert address
    return address


@pytest.fixture
def start_heard(start_korvel, a11y):
    """Starts the program with its accessibility bridge on, on the test's
    accessibility bus."""
    def start(env_extra=None):
        return start_korvel(env_remove=("NO_AT_BRIDGE",),
                            env_extra={"AT_SPI_BUS_ADDRESS": a11y, **(env_extra or {})})
    return start


class Listener:
    """pyatspi in a process of its own, as a screen reader runs."""

    def __init__(self, bus, a11y):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus, AT_SPI_BUS_ADDRESS=a11y)
        env.pop("NO_AT_BRIDGE", None)
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "atspi_listener.py")],
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     text=True, start_new_session=True)
        self.lines = queue.Queue()  # focus events
        self.added = queue.Queue()  # items added to live regions
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.ready.wait(30), "the listener did not start"

    def _read(self):
        for line in self.proc.stdout:
            if line.strip() == "ready":
                self.ready.set()
                continue
            event = json.loads(line)
            (self.added if "live" in event else self.lines).put(event)

    def next_added(self, timeout=20):
        try:
            return self.added.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"nothing added to a live region within {timeout}s") from None

    def drain(self):
        """Forgets what was heard so far."""
        while True:
            try:
                self.lines.get_nowait()
            except queue.Empty:
                return

    def next_focus(self, timeout=20):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no focus event within {timeout}s") from None

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def listen(bus, a11y):
    started = []

    def start():
        started.append(Listener(bus, a11y))
        return started[-1]

    yield start
    for l in started:
        l.close()


FORM = """<h1>到價設定</h1>
<label>代號 <input id="code"></label>
<button id="save">儲存</button>
<a href="#help">說明</a>
<script>report('up', performance.timeOrigin)</script>"""
PAGE_STOPS = [("entry", "代號"), ("push button", "儲存"), ("link", "說明")]


def main_window(korvel):
    """The main window, once it is shown and active."""
    [window] = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid), timeout=30)
    assert wait_until(lambda: active_window() == window, timeout=30), "never active"
    return window


def tab(listener, count=1, keys="Tab"):
    """Presses `keys` `count` times; what got the focus after each."""
    heard = []
    for _ in range(count):
        subprocess.run(["xdotool", "key", keys], check=True)
        focus = listener.next_focus()
        heard.append((focus["role"], focus["name"]))
    return heard


def start_with_page(service, start_heard, html=FORM):
    service.page("/", html)
    korvel = start_heard()
    up = service.wait_report("up", timeout=60)
    return korvel, up


def heard_until_page(listener, timeout=30):
    """The focus events until one from the page's own stops, then a second
    more: what a screen reader says as a window comes."""
    heard = []
    deadline = time.monotonic() + timeout
    while not heard or heard[-1] not in PAGE_STOPS:
        focus = listener.next_focus(timeout=max(0.1, deadline - time.monotonic()))
        heard.append((focus["role"], focus["name"]))
    try:
        while True:
            focus = listener.next_focus(timeout=1)
            heard.append((focus["role"], focus["name"]))
    except AssertionError:
        return heard


def test_a_window_opens_with_the_focus_on_its_page(service, start_heard, listen):
    listener = listen()
    korvel, _ = start_with_page(service, start_heard)
    main_window(korvel)
    # The page's first stop is the last thing said, as a dialog's first field.
    assert heard_until_page(listener)[-1] == PAGE_STOPS[0]
    # A screen reader that ran before the program hears the page's focus move.
    assert tab(listener) == [PAGE_STOPS[1]]


def test_a_window_brought_forward_says_where_its_page_has_the_focus(
        service, start_heard, listen):
    service.page("/", FORM + "<script>obey()</script>")
    service.page("/mini", "<button>重整</button><script>report('mini', 1)</script>")
    listener = listen()
    korvel, _ = start_with_page(service, start_heard, html=FORM + "<script>obey()</script>")
    main = main_window(korvel)
    heard_until_page(listener)
    assert tab(listener) == [PAGE_STOPS[1]]
    service.run("await call('open_mini_window', {});")
    service.wait_report("mini")
    assert wait_until(lambda: active_window() not in (None, main), timeout=30)
    # A second start brings the main window forward, as the tray's item does.
    second = start_heard()
    assert second.wait(timeout=30) == 0
    assert wait_until(lambda: active_window() == main, timeout=30)
    heard = []
    while PAGE_STOPS[1] not in heard:
        focus = listener.next_focus()
        heard.append((focus["role"], focus["name"]))
    assert heard[-1] == PAGE_STOPS[1], heard


def test_tab_goes_round_the_page_without_an_unnamed_stop(service, start_heard, listen):
    listener = listen()
    korvel, _ = start_with_page(service, start_heard)
    main_window(korvel)
    heard_until_page(listener)
    assert tab(listener, 4) == PAGE_STOPS[1:] + PAGE_STOPS[:2]
    assert tab(listener, 3, "shift+Tab") == [PAGE_STOPS[0], PAGE_STOPS[2], PAGE_STOPS[1]]


def test_a_screen_reader_started_after_korvel_hears_the_page_once_it_is_reloaded(
        service, start_heard, listen, bus_peer):
    korvel, first = start_with_page(service, start_heard)
    main_window(korvel)
    time.sleep(1)  # the program reads the accessibility status after its windows
    # As GNOME turns its screen reader on: the status first, then the reader.
    bus_peer.call(STATUS[0], STATUS[1], "org.freedesktop.DBus.Properties", "Set", "ssv",
                  (STATUS[2], "ScreenReaderEnabled", bus_peer.GLib.Variant("b", True)))
    listener = listen()
    again = service.wait_report("up", timeout=60)
    assert again > first, "the page was loaded again"
    errors = korvel.stderr()
    assert ("a screen reader started: the web process of window `main` was replaced so that "
            "it hears it; loading its page again") in errors, errors
    assert "crashed" not in errors, errors
    # The reloaded page gets the focus as a new window's does, and is heard.
    assert heard_until_page(listener)[-1] == PAGE_STOPS[0]
    assert tab(listener, 2) == PAGE_STOPS[1:]
    assert korvel.running()


MINI_TITLE = "柯維爾 迷你看盤"


@pytest.mark.parametrize("scale", ["1", "1.5"])
def test_the_mini_page_keeps_its_size_in_css_pixels_at_large_text(service, start_korvel, scale):
    service.page("/", "<script>call('open_mini_window', {})</script>")
    service.page("/mini", """<script>
      report('mini', {width: innerWidth, height: innerHeight, ratio: devicePixelRatio})
    </script>""")
    korvel = start_korvel(env_extra={"GDK_DPI_SCALE": scale})
    assert service.wait_report("mini", timeout=60) == {"width": 320, "height": 600, "ratio": 1}
    [mini] = wait_until(lambda: windows_titled(MINI_TITLE, korvel.proc.pid), timeout=30)
    factor = float(scale)
    assert inner_size(mini) == (round(320 * factor), round(600 * factor))


DEMO = os.path.join(HERE, "..", "..", "demo")


def test_the_demo_boards_alert_is_read_out_from_its_log(service, start_heard, listen):
    def demo_file(name):
        with open(os.path.join(DEMO, name), "rb") as f:
            return f.read()

    service.routes["/board.js"] = (demo_file("board.js"), "text/javascript")
    service.routes["/style.css"] = (demo_file("style.css"), "text/css")
    service.routes["/"] = (demo_file("index.html").replace(
        b"</head>", b'<script src="/harness.js"></script>'
        b'<script>addEventListener("load", () => report("up", 1))</script></head>'),
        "text/html; charset=utf-8")
    listener = listen()
    korvel = start_heard()
    service.wait_report("up", timeout=60)
    main_window(korvel)
    # The window opens on the board's first button; Return presses it.
    heard = []
    while ("push button", "到價提醒") not in heard:
        focus = listener.next_focus(timeout=30)
        heard.append((focus["role"], focus["name"]))
    subprocess.run(["xdotool", "key", "Return"], check=True)
    added = listener.next_added()
    assert added["live"] == "log", added
    # The item's text, without the object that stands for its list marker.
    text = added["text"].replace("\ufffc", "").strip()
    assert text.startswith("已送出 2330 台積電 到價提醒，"), added


def read_out(bus, a11y, app="com.korvel.desktop"):
    """What the program's windows hold, as a screen reader's review reads it."""
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus, AT_SPI_BUS_ADDRESS=a11y)
    env.pop("NO_AT_BRIDGE", None)
    out = subprocess.run([sys.executable, os.path.join(HERE, "atspi_listener.py"), "--read", app],
                         env=env, capture_output=True, text=True, timeout=60, check=True)
    return json.loads(out.stdout)


def test_the_offline_page_is_read_in_chinese(bus, a11y, start_heard):
    # No service on the port: the connection is refused.
    korvel = start_heard()

    def offline():
        texts = read_out(bus, a11y)
        return texts if any(t["role"] == "heading" for t in texts) else None

    texts = wait_until(offline, timeout=60, interval=1)
    assert texts, "the offline page never showed"
    said = {(t["role"], (t["text"] or t["name"]).replace("\ufffc", "").strip()) for t in texts}
    assert ("heading", "無法連上柯維爾服務") in said, said
    assert ("paragraph", "柯維爾服務拒絕了連線，服務可能暫時停止。") in said, said
    assert ("link", "重新連線") in said, said
    # Nothing of the engine's English.
    assert not any("Could not connect" in (t["text"] + t["name"]) for t in texts), texts
    # And it is spoken as Chinese.
    assert {t["lang"] for t in texts if t["role"] in ("heading", "paragraph", "link")} == {
        "zh-Hant-TW"}, texts
    assert korvel.running()
