"""A KDE Plasma 5.27 session for the Plasma group (test_plasma.py), started
once per run under scripts/plasma-lane: headless KWin with Xwayland, kded5
(the StatusNotifierWatcher), plasmashell (the tray host and notification
server) and the settings portal with KDE's backend, on a private bus whose
configuration activates nothing: every part is started here."""
import json
import os
import queue
import re
import subprocess
import tempfile
import time

from conftest import BusPeer, wait_until
from session_bus import PrivateBus

LIBEXEC = "/usr/lib/x86_64-linux-gnu/libexec"
# Pointer and keys through KWin's fake-input protocol, built beside the program.
FAKE_INPUT = os.path.join(os.path.dirname(os.environ.get("KORVEL_BIN", "")), "tests",
                          "korvel_fake_input")
WAYLAND = "korvel-plasma"

# What the session starts, in order, and the bus name each is ready with.
# kactivitymanagerd: plasmashell gives up its load without it.
PARTS = (
    ("kded5", ["kded5"], "org.kde.StatusNotifierWatcher"),
    ("activities", [f"{LIBEXEC}/kactivitymanagerd"], "org.kde.ActivityManager"),
    ("plasmashell", ["plasmashell", "--no-respawn"], "org.freedesktop.Notifications"),
    ("portal-kde", [f"{LIBEXEC}/xdg-desktop-portal-kde"],
     "org.freedesktop.impl.portal.desktop.kde"),
    ("portal", ["/usr/libexec/xdg-desktop-portal"], "org.freedesktop.portal.Desktop"),
)

PROBE_XML = """<node><interface name="org.korvel.Probe">
  <method name="Report"><arg type="s" direction="in"/></method>
</interface></node>"""
# KWin 5.27's scripts see windows through workspace.clientList(); a
# Wayland window has no X11 windowId.
PROBE_JS = """
const out = [];
for (const w of workspace.clientList())
  out.push({caption: w.caption, pid: w.pid, resourceClass: String(w.resourceClass),
            keepAbove: w.keepAbove, active: w.active, stackingOrder: w.stackingOrder,
            x11: !!w.windowId, dock: w.dock,
            geometry: [w.frameGeometry.x, w.frameGeometry.y, w.frameGeometry.width,
                       w.frameGeometry.height]});
callDBus(%s, "/Probe", "org.korvel.Probe", "Report", JSON.stringify(out));
"""


class PlasmaSession:
    def __init__(self, root):
        self.root = root
        self.logs = os.path.join(root, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.procs = []

    def _start(self, name, argv, env):
        with open(os.path.join(self.logs, name + ".log"), "ab") as log:
            proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(proc)
        return proc

    def log(self, name):
        with open(os.path.join(self.logs, name + ".log"), errors="replace") as f:
            return f.read()[-3000:]

    def start(self):
        started = time.monotonic()
        portals = os.path.join(self.root, "portals")
        os.makedirs(portals, exist_ok=True)
        # Only KDE's backend, whatever else the machine has.
        with open("/usr/share/xdg-desktop-portal/portals/kde.portal") as src, \
                open(os.path.join(portals, "kde.portal"), "w") as dst:
            dst.write(src.read())
        if os.access(FAKE_INPUT, os.X_OK):
            # KWin lets a program use its fake-input protocol only if a
            # desktop entry of the program asks for it.
            apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
            os.makedirs(apps, exist_ok=True)
            with open(os.path.join(apps, "korvel-fake-input.desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Korvel tests' input\n"
                        f"Exec={FAKE_INPUT}\nNoDisplay=true\n"
                        "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
        self.bus = PrivateBus()  # starts nothing: the session's parts are started here
        self.address = self.bus.address

        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address,
                   XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland",
                   KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
                   # No system bus: nothing of the machine's is read.
                   DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.root}/no-system-bus",
                   XDG_DESKTOP_PORTAL_DIR=portals, NO_AT_BRIDGE="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"):
            env.pop(name, None)
        kwin = self._start("kwin", [os.path.join(self.root, "bin", "kwin_wayland"), "--virtual",
                                    "--width", "1600", "--height", "1000", "--xwayland",
                                    "--socket", WAYLAND], env)
        socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], WAYLAND)
        assert wait_until(lambda: os.path.exists(socket), timeout=30), self.log("kwin")
        display = wait_until(lambda: self._xwayland_display(kwin.pid), timeout=30)
        assert display, "KWin started no Xwayland: " + self.log("kwin")
        env.update(WAYLAND_DISPLAY=WAYLAND, DISPLAY=display)
        self.peer = BusPeer(self.address)
        assert wait_until(lambda: self.peer.name_owner("org.kde.KWin"), timeout=30), \
            self.log("kwin")
        qt = dict(env, QT_QPA_PLATFORM="wayland")
        for name, argv, ready in PARTS:
            self._start(name, argv, qt)
            assert wait_until(lambda: self.peer.name_owner(ready), timeout=60), \
                f"{name} did not come: {self.log(name)}"
        self.started_in = time.monotonic() - started
        # What a program started in this session has: both displays, and no
        # backend chosen for it.
        self.env = {k: env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY",
                                         "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                                         "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                         "DBUS_SYSTEM_BUS_ADDRESS")}
        self.tool_env = env

    @staticmethod
    def _xwayland_display(kwin_pid):
        """The X display KWin made, from the lock file it holds."""
        for entry in os.listdir("/tmp"):
            m = re.fullmatch(r"\.X(\d+)-lock", entry)
            if not m:
                continue
            try:
                with open(os.path.join("/tmp", entry)) as f:
                    if int(f.read().strip() or 0) == kwin_pid:
                        return ":" + m.group(1)
            except (OSError, ValueError):
                continue
        return None

    def owner_pid(self, name):
        return self.peer.dbus("GetConnectionUnixProcessID", "s", (name,))[0]

    def windows(self):
        """Every window KWin manages, as its scripting interface reads them."""
        return json.loads(self.run_script(PROBE_JS))

    def set_keep_above(self, pid, caption, keep):
        """What the window menu's "Keep Above Others" does to a window."""
        self.run_script(f"""
for (const w of workspace.clientList())
  if (w.pid === {int(pid)} && w.caption === {json.dumps(caption)}) w.keepAbove = {json.dumps(keep)};
callDBus(%s, "/Probe", "org.korvel.Probe", "Report", "");
""")

    def run_script(self, source):
        """Runs a KWin script whose source reports back with
        callDBus(%s, "/Probe", "org.korvel.Probe", "Report", text): answers
        the text."""
        replies = queue.Queue()
        peer = BusPeer(self.address)
        try:
            peer.export("/Probe", PROBE_XML, lambda sender, method, args: replies.put(args[0]))
            with tempfile.NamedTemporaryFile("w", suffix=".js", dir=self.root,
                                             delete=False) as f:
                f.write(source % json.dumps(peer.unique_name))
            plugin = f"korvel-probe-{os.getpid()}"
            try:
                [script] = peer.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                     "loadScript", "ss", (f.name, plugin))
                # KWin 5's path for a loaded script.
                peer.call("org.kde.KWin", f"/{script}", "org.kde.kwin.Script", "run")
                got = replies.get(timeout=30)
            finally:
                peer.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                          "unloadScript", "s", (plugin,))
                os.unlink(f.name)
        finally:
            peer.close()
        return got

    def input(self, *commands):
        """Pointer moves, clicks, wheel turns and keys (korvel_fake_input's
        commands), as a user's devices give them."""
        assert os.access(FAKE_INPUT, os.X_OK), f"{FAKE_INPUT} is not built"
        subprocess.run([FAKE_INPUT, *map(str, commands)], env=self.tool_env, check=True,
                       timeout=30)

    def apply_colour_scheme(self, scheme):
        subprocess.run(["plasma-apply-colorscheme", scheme], env=self.tool_env, check=True,
                       capture_output=True)

    def stop(self):
        if getattr(self, "peer", None):
            self.peer.close()  # before its bus goes
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if getattr(self, "bus", None):
            self.bus.close()


class BusMonitor:
    """dbus-monitor on the session's bus, eavesdropping on method calls and
    their replies."""

    HEAD = re.compile(r"(method call|method return) time=\S+ sender=(\S+) -> destination=(\S+) "
                      r"serial=(\d+)(?: reply_serial=(\d+)| path=([^;]+); interface=([^;]*); "
                      r"member=(\S+))")

    def __init__(self, address, path):
        self.path = path
        self._out = open(path, "wb")
        self.proc = subprocess.Popen(["dbus-monitor", "--address", address, "type='method_call'",
                                      "type='method_return'"],
                                     stdout=self._out, stderr=subprocess.STDOUT)
        # Its own name comes first on the bus, once it listens.
        assert wait_until(lambda: os.path.getsize(path) > 0, timeout=10)

    def messages(self):
        """Each call and reply seen so far: a dict of kind, sender,
        destination, serial, reply_serial, path, interface, member, its
        leading string and number arguments (args) and the first of them, or
        None, and every string in it (strings)."""
        with open(self.path, errors="replace") as f:
            lines = f.read().splitlines()
        out = []
        for i, line in enumerate(lines):
            m = self.HEAD.match(line)
            if not m:
                continue
            kind, sender, destination, serial, reply_serial, path, interface, member = m.groups()
            # The message's plain arguments, each on a line of its own.
            args = []
            for line in lines[i + 1:]:
                if not line.startswith("   ") or line.startswith("    "):
                    break
                arg = re.fullmatch(r'   (?:string "(.*)"|u?int32 (-?\d+))', line)
                if not arg:
                    break
                args.append(arg.group(1) if arg.group(1) is not None else int(arg.group(2)))
            # Every string of the message, however deep: a dictionary's keys.
            strings = []
            for line in lines[i + 1:]:
                if self.HEAD.match(line):
                    break
                strings += re.findall(r'^\s+string "(.*)"$', line)
            out.append(dict(kind=kind, sender=sender, destination=destination,
                            serial=int(serial), reply_serial=int(reply_serial or 0), path=path,
                            interface=interface, member=member, args=args,
                            first=args[0] if args else None, strings=strings))
        return out

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self._out.close()
