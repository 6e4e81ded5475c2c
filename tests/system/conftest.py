"""System-test harness: the real korvel binary under the display and window
manager that scripts/test starts, a private D-Bus session per test (on which
nothing starts that the test did not start), and a fixture HTTP server
standing in for the service. Pages report what they saw by POSTing JSON to
/report."""
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

KORVEL_BIN = os.environ.get("KORVEL_BIN", "")
PORT = int(os.environ.get("KORVEL_TEST_PORT", "47811"))
SERVICE = f"http://127.0.0.1:{PORT}/"
HERE = os.path.dirname(os.path.abspath(__file__))
# The benchmarks' reading of a process tree serves the tests too.
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import proctree  # noqa: E402
from session_bus import PrivateBus  # noqa: E402


# The engine runs its sandbox's D-Bus proxy in a bubblewrap that binds the
# host's root writable and mounts a file over "/.flatpak-info" in it. Run as
# root, bubblewrap then leaves that file's empty mount point on the host (a
# start without a session bus does), and with it there the engine takes the
# machine for a Flatpak and confines nothing: every later start refuses to
# run. What a test leaves there is removed.
FLATPAK_INFO = "/.flatpak-info"


@pytest.fixture(autouse=True)
def no_flatpak_marker_left_behind():
    existed = os.path.lexists(FLATPAK_INFO)
    yield
    if (not existed and os.geteuid() == 0 and os.path.isfile(FLATPAK_INFO)
            and not os.path.islink(FLATPAK_INFO) and os.path.getsize(FLATPAK_INFO) == 0):
        os.remove(FLATPAK_INFO)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "wayland: also run in the Wayland session (Weston) of scripts/test")
    config.addinivalue_line(
        "markers", "gnome_shell: runs on GNOME Shell itself, in the lane of scripts/test for it")
    config.addinivalue_line(
        "markers", "gnome: also run under GNOME's compositor (headless mutter) in scripts/test")
    config.addinivalue_line(
        "markers", "plasma: runs in the KDE Plasma session of scripts/plasma-lane")
    config.addinivalue_line(
        "markers", "accessibility: with the real accessibility bus and registry, heard "
        "through pyatspi (test_accessibility.py)")
    config.addinivalue_line(
        "markers", "waits: mostly waits (for a hang to be seen, a memory ceiling, a D-Bus "
        "timeout); may run beside the others")

# Loaded by test pages: report(kind, data) sends one report to the test.
HARNESS_JS = """
window.report = (kind, data) => fetch('/report', {
  method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({kind, data: data === undefined ? null : data})});
// call(cmd, args) settles to {ok, value} or {ok: false, error}.
window.call = async (cmd, args, options) => {
  try {
    return {ok: true, value: await window.__BRIDGE_INTERNALS__.invoke(cmd, args, options)};
  } catch (e) {
    return {ok: false, error: e instanceof Error ? 'Error: ' + e.message : e};
  }
};
// obey() runs the scripts that the test sends with Service.run, in order;
// each runs as the body of an async function.
window.obey = async () => {
  for (;;) {
    let r;
    try {
      r = await fetch('/command', {cache: 'no-store'});
    } catch (e) {
      return;  // the page or the service is going away
    }
    if (r.status === 200) {
      const source = await r.text();
      try {
        await (0, eval)('(async () => {\\n' + source + '\\n})()');
      } catch (e) {
        report('command-error', String(e));
      }
    } else {
      await new Promise(done => setTimeout(done, 100));
    }
  }
};
"""


class Service:
    """A tiny web server whose pages the test decides."""

    def __init__(self, port):
        self.routes = {}
        self.held = {}  # path: an Event the answer waits for
        self.reports = queue.Queue()
        self.commands = queue.Queue()
        self._kept = []
        service = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path == "/harness.js":
                    body, ctype = HARNESS_JS.encode(), "text/javascript"
                elif path == "/command":
                    # Answered at once, so a page that goes away mid-poll
                    # cannot take a command with it.
                    try:
                        body, ctype = service.commands.get_nowait().encode(), "text/javascript"
                    except queue.Empty:
                        self.send_response(204)
                        self.send_header("Cache-Control", "no-store")
                        self.end_headers()
                        return
                elif callable(service.routes.get(path)):
                    service.routes[path](self)  # answers the request itself
                    return
                elif path in service.routes:
                    if path in service.held:
                        service.held[path].wait(60)
                    body, ctype = service.routes[path]
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                if self.path == "/report":
                    service.reports.put(json.loads(data))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def page(self, path, body_html, head_html=""):
        html = (f'<!doctype html><html><head><meta charset="utf-8">'
                f'<script src="/harness.js"></script>{head_html}</head>'
                f"<body>{body_html}</body></html>")
        self.routes[path] = (html.encode(), "text/html; charset=utf-8")

    def hold(self, path):
        """Holds the answers for `path` back until the returned Event is set."""
        self.held[path] = threading.Event()
        return self.held[path]

    def run(self, script):
        """Has the page that called obey() run `script` (an async body)."""
        self.commands.put(script)

    def wait_report(self, kind, timeout=30):
        """The next report of `kind`; reports of other kinds are kept."""
        for i, r in enumerate(self._kept):
            if r["kind"] == kind:
                return self._kept.pop(i)["data"]
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no report {kind!r} within {timeout}s; kept {self._kept}")
            try:
                r = self.reports.get(timeout=left)
            except queue.Empty:
                continue
            if r["kind"] == kind:
                return r["data"]
            self._kept.append(r)

    def no_report(self, kind, wait):
        """True when no report of `kind` arrives within `wait` seconds."""
        try:
            self.wait_report(kind, timeout=wait)
            return False
        except AssertionError:
            return True

    def close(self):
        for gate in self.held.values():
            gate.set()
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def service():
    s = Service(PORT)
    yield s
    s.close()


@pytest.fixture
def remote_service():
    """The same pages from another port of 127.0.0.1: not the program's own."""
    s = Service(PORT + 1)
    yield s
    s.close()


@pytest.fixture
def bus():
    """A private D-Bus session for one test, with nothing to start on it."""
    private = PrivateBus()
    yield private.address
    private.close()


class Korvel:
    def __init__(self, proc, errors):
        self.proc = proc
        self._errors = errors

    def wait(self, timeout=30):
        return self.proc.wait(timeout=timeout)

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        with open(self._errors, encoding="utf-8", errors="replace") as f:
            return f.read()


# A GLib critical is a program's fault that GLib only reports: the program
# stops at the first one, and the test fails; any critical on standard error
# fails it too. (Warnings stay warnings: the engine and GTK give some for the
# machine they run on.) Headless Weston has no seat, and GTK's own start
# (gtk_init_check, its accessibility's key bindings) asks the missing seat
# for its keyboard: there the criticals are not made fatal, and that one
# alone is let pass.
CRITICAL = "-CRITICAL **"
TOOLKIT_CRITICALS = {
    "weston": ("gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed",),
}
COMPOSITOR = os.environ.get("KORVEL_COMPOSITOR", "") if os.environ.get(
    "GDK_BACKEND") == "wayland" else "x11"


def criticals(text):
    """The GLib criticals in `text` that the toolkit does not give by itself."""
    known = TOOLKIT_CRITICALS.get(COMPOSITOR, ())
    return [line for line in text.splitlines()
            if CRITICAL in line and not any(k in line for k in known)]


@pytest.fixture
def start_korvel(bus, tmp_path):
    assert KORVEL_BIN and os.access(KORVEL_BIN, os.X_OK), "KORVEL_BIN is not set"
    started = []

    def start(env_extra=None, env_remove=(), binary=KORVEL_BIN):
        env = dict(os.environ)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus
        env["NO_AT_BRIDGE"] = "1"  # no accessibility bus in tests
        if COMPOSITOR not in TOOLKIT_CRITICALS:
            env["G_DEBUG"] = "fatal-criticals"
        for k in env_remove:
            env.pop(k, None)
        env.update(env_extra or {})
        errors = tmp_path / f"korvel-{len(started)}.stderr"
        with open(errors, "wb") as err:
            proc = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True)
        k = Korvel(proc, errors)
        started.append(k)
        return k

    yield start
    for k in started:
        if k.running():
            os.killpg(k.proc.pid, signal.SIGTERM)
            try:
                k.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(k.proc.pid, signal.SIGKILL)
                k.proc.wait()
    found = [line for k in started for line in criticals(k.stderr())]
    assert not found, f"GLib criticals: {found}"


# --- X11 ------------------------------------------------------------------

def x11_windows(name_regex, pid=None, timeout=30, count=1):
    """X11 ids of visible windows whose title matches, once `count` exist."""
    deadline = time.monotonic() + timeout
    while True:
        cmd = ["xdotool", "search", "--onlyvisible", "--name", name_regex]
        if pid is not None:
            cmd[2:2] = ["--pid", str(pid)]
        out = subprocess.run(cmd, capture_output=True, text=True).stdout.split()
        if len(out) >= count or time.monotonic() > deadline:
            return [int(w) for w in out]
        time.sleep(0.2)


def xprop(window, *props):
    return subprocess.run(["xprop", "-id", str(window), *props], capture_output=True,
                          text=True, check=True).stdout


def inner_size(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(window)], capture_output=True,
                         text=True, check=True).stdout
    size = out.split("Geometry:")[1].split()[0]
    w, h = size.split("x")
    return int(w), int(h)


def close_window(window):
    """Asks the window to close the way a window manager does."""
    from Xlib import X, display, protocol
    d = display.Display()
    w = d.create_resource_object("window", window)
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    # A round trip: requests still unread when the connection closes may be
    # dropped by the server.
    d.sync()
    d.close()


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return int(out.stdout.strip()) if out.returncode == 0 and out.stdout.strip() else None


def wait_until(predicate, timeout=30, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def web_processes(pid):
    """The program's web processes (inside the sandbox or not)."""
    found = []
    for p in proctree.tree(pid)[1:]:
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0", 1)[0]
        except OSError:
            continue
        if os.path.basename(argv0) == b"WebKitWebProcess":
            found.append(p)
    return found


def _visible_windows(pid):
    """The program's visible windows. xdotool gives up on a search during which
    some window goes away; such a search is made again."""
    for _ in range(50):
        out = subprocess.run(
            ["xdotool", "search", "--pid", str(pid), "--onlyvisible", "--name", "."],
            capture_output=True, text=True)
        if "X Error" not in out.stderr:
            return [int(w) for w in out.stdout.split()]
    raise AssertionError(f"xdotool search keeps failing: {out.stderr}")


def windows_titled(title, pid):
    """The program's visible windows whose _NET_WM_NAME is exactly `title`.
    (xdotool's own name matching mixes windows up once a title is not ASCII.)"""
    found = []
    for window in _visible_windows(pid):
        try:
            name = xprop(window, "_NET_WM_NAME")
        except subprocess.CalledProcessError:
            continue  # gone meanwhile
        if f'_NET_WM_NAME(UTF8_STRING) = "{title}"' in name:
            found.append(window)
    return found


def window_exists(window):
    out = subprocess.run(["xprop", "-id", str(window), "WM_NAME"], capture_output=True)
    return out.returncode == 0


# --- D-Bus ----------------------------------------------------------------

_glib_loop = None


def _serve_glib():
    """One thread for the whole run iterates GLib's default main context, where
    the callbacks of every BusPeer land."""
    global _glib_loop
    if _glib_loop is None:
        from gi.repository import GLib
        _glib_loop = GLib.MainLoop()
        threading.Thread(target=_glib_loop.run, daemon=True).start()


class DBusError(Exception):
    """Raised by a method a BusPeer exports: the caller gets the D-Bus error
    `name` (such as org.freedesktop.DBus.Error.UnknownMethod)."""

    def __init__(self, name, message=""):
        super().__init__(message)
        self.name = name


class BusPeer:
    """The test's own connection to the private bus. What it exports and the
    signals it subscribes to are served on the GLib thread above; calls made
    from the test wait for their replies."""

    def __init__(self, address):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        _serve_glib()
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.conn.set_exit_on_close(False)
        self.unique_name = self.conn.get_unique_name()
        self._exported = []
        self._subscriptions = []

    def call(self, name, path, interface, method, signature=None, args=(), timeout=30):
        """The unpacked reply (a tuple) of one method call."""
        GLib = self.GLib
        params = GLib.Variant(f"({signature})", tuple(args)) if signature else None
        reply = self.conn.call_sync(name, path, interface, method, params, None,
                                    self.Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
        return reply.unpack() if reply is not None else ()

    def get_property(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get", "ss",
                         (interface, prop))[0]

    def dbus(self, method, signature=None, args=()):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, signature, args)

    def name_owner(self, name):
        """The unique name that owns `name`, or None."""
        try:
            return self.dbus("GetNameOwner", "s", (name,))[0]
        except self.GLib.Error:
            return None

    def own_name(self, name):
        # 4: do not queue behind another owner.
        assert self.dbus("RequestName", "su", (name, 4)) == (1,), f"cannot own {name}"

    def release_name(self, name):
        self.dbus("ReleaseName", "s", (name,))

    def export(self, path, introspection_xml, on_call):
        """Serves the interfaces of `introspection_xml` at `path`; on_call(sender,
        method, args) returns the reply's (signature, values) or None, or
        raises DBusError."""
        Gio, GLib = self.Gio, self.GLib
        node = Gio.DBusNodeInfo.new_for_xml(introspection_xml)

        def method_call(conn, sender, obj_path, interface, method, params, invocation):
            try:
                result = on_call(sender, method, params.unpack())
            except DBusError as e:
                invocation.return_dbus_error(e.name, str(e))
                return
            except Exception as e:  # surfaces in the caller instead of hanging it
                invocation.return_dbus_error("org.korvel.Test.Error", repr(e))
                return
            if result is None:
                invocation.return_value(None)
            else:
                signature, values = result
                invocation.return_value(GLib.Variant(f"({signature})", tuple(values)))

        for interface in node.interfaces:
            self._exported.append(
                self.conn.register_object(path, interface, method_call, None, None))

    def subscribe(self, sender, interface, member, path, on_signal):
        """on_signal(sender, path, member, args) for each matching signal."""
        def callback(conn, sender_name, obj_path, iface, signal, params, *user):
            on_signal(sender_name, obj_path, signal, params.unpack())

        self._subscriptions.append(self.conn.signal_subscribe(
            sender, interface, member, path, None, self.Gio.DBusSignalFlags.NONE, callback))

    def close(self):
        for sid in self._subscriptions:
            self.conn.signal_unsubscribe(sid)
        for rid in self._exported:
            self.conn.unregister_object(rid)
        self.conn.close_sync(None)


@pytest.fixture
def bus_peer(bus):
    peer = BusPeer(bus)
    yield peer
    peer.close()


# --- the settings portal ----------------------------------------------------

class DesktopPortal:
    """The real settings portal on the test's private bus, as GNOME runs it:
    xdg-desktop-portal with its GTK backend (XDG_CURRENT_DESKTOP=GNOME), which
    reads GNOME's settings from a keyfile in a home of its own; set() writes
    them there with gsettings, as GNOME's settings panel would. The test starts
    both (the bus starts nothing), and the portal knows of no other backend: it
    would ask every installed one for its settings, GNOME's and KDE's too."""

    BACKEND = ("/usr/libexec/xdg-desktop-portal-gtk", "org.freedesktop.impl.portal.desktop.gtk")
    FRONTEND = ("/usr/libexec/xdg-desktop-portal", "org.freedesktop.portal.Desktop")
    BACKEND_FILE = "/usr/share/xdg-desktop-portal/portals/gtk.portal"

    def __init__(self, bus, peer, home):
        home.mkdir(exist_ok=True)
        self.peer = peer
        self.log = home / "portal.log"
        backends = home / "portals"
        backends.mkdir(exist_ok=True)
        shutil.copy(self.BACKEND_FILE, backends)
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus, HOME=str(home),
                        GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME",
                        XDG_DESKTOP_PORTAL_DIR=str(backends), NO_AT_BRIDGE="1")
        self.env.pop("XDG_CONFIG_HOME", None)
        self.procs = []

    def set(self, color_scheme):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                        color_scheme], env=self.env, check=True)

    def start(self):
        """Starts the backend, then the portal, and waits for both on the bus."""
        for binary, name in (self.BACKEND, self.FRONTEND):
            with open(self.log, "ab") as log:
                self.procs.append(subprocess.Popen([binary], env=self.env,
                                                   stdin=subprocess.DEVNULL,
                                                   stdout=subprocess.DEVNULL, stderr=log,
                                                   start_new_session=True))
            assert wait_until(lambda: self.peer.name_owner(name), timeout=60), (
                f"{name} did not come: {self.log.read_text(errors='replace')}")

    def stop(self):
        """Ends both, as a crash or a logout would, and waits for their names to go."""
        for proc in reversed(self.procs):
            proc.terminate()
            proc.wait(timeout=10)
        self.procs = []
        for _, name in (self.BACKEND, self.FRONTEND):
            assert wait_until(lambda: self.peer.name_owner(name) is None, timeout=10)


@pytest.fixture
def desktop_portal(bus, bus_peer, tmp_path):
    portal = DesktopPortal(bus, bus_peer, tmp_path / "portal-home")
    yield portal
    portal.stop()
