"""GNOME Shell itself for the tests of its lane: the headless Shell (with
Xwayland, as a GNOME session runs it) on private session and system buses
whose configurations activate only the Shell's own notification service, a
stand-in logind (python3-dbusmock), a home of its own with keyfile settings,
the tray extension GNOME users install, and a test-only extension that lets
org.gnome.Shell.Eval answer. Korvel starts in that session as a user's
launcher starts it: WAYLAND_DISPLAY, DISPLAY and XDG_CURRENT_DESKTOP=GNOME
set, no GDK_BACKEND."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from conftest import BusPeer, DesktopPortal, wait_until
from session_bus import PrivateBus

APP_ID = "com.korvel.desktop"
HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "data", f"{APP_ID}.desktop")
TRAY_EXTENSION = "ubuntu-appindicators@ubuntu.com"
EVAL_EXTENSION = "korvel-test-eval@korvel.test"
NOTIFICATIONS_SERVICE = "/usr/share/dbus-1/services/org.gnome.Shell.Notifications.service"
WAYLAND_DISPLAY = "korvel-shell"

# The Shell 43 answers Eval only in its unsafe mode, which no switch turns on.
EVAL_EXTENSION_JS = """/* exported init */
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""

class GnomeShell:
    def __init__(self, dir):
        self.dir = dir
        self.procs = []
        self.home = dir / "home"
        dir.mkdir(parents=True)
        # Short: the engine's sandbox puts its bus proxies' sockets in it, and
        # a socket's path has room for 107 bytes.
        self.runtime = pathlib.Path(tempfile.mkdtemp(prefix="korvel-shell-"))
        self.data_home = self.home / ".local" / "share"
        self._write_home()
        # Only the Shell's notification service (gjs) can be started on its
        # session bus, and nothing on its system bus: whatever else the
        # machine has installed stays out.
        services = dir / "services"
        services.mkdir()
        shutil.copy(NOTIFICATIONS_SERVICE, services)
        self.buses = [PrivateBus(), PrivateBus(service_dirs=[services])]
        self.system_bus, self.address = (bus.address for bus in self.buses)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "GDK_BACKEND",
                                 "XDG_CONFIG_HOME", "XDG_SESSION_TYPE")}
        self.env.update(HOME=str(self.home), XDG_DATA_HOME=str(self.data_home),
                        XDG_RUNTIME_DIR=str(self.runtime), GSETTINGS_BACKEND="keyfile",
                        DBUS_SESSION_BUS_ADDRESS=self.address,
                        DBUS_SYSTEM_BUS_ADDRESS=self.system_bus,
                        XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland",
                        NO_AT_BRIDGE="1")
        self.log = dir / "shell.log"
        # The Shell's login manager needs a logind; none runs in a container.
        system_peer = BusPeer(self.system_bus)
        try:
            self._spawn([sys.executable, "-m", "dbusmock", "--system", "-t", "logind"])
            assert wait_until(lambda: system_peer.name_owner("org.freedesktop.login1"),
                              timeout=30), self.log.read_text(errors="replace")
        finally:
            system_peer.close()
        self.peer = BusPeer(self.address)
        self.shell = self._spawn(["gnome-shell", "--headless", "--wayland",
                                  "--virtual-monitor", "1600x1000",
                                  "--wayland-display", WAYLAND_DISPLAY])
        assert wait_until(self._started, timeout=60), self.log.read_text(errors="replace")
        # It starts in the Overview, where an activated window is raised but
        # not focused.
        self.eval("Main.overview.hide()")
        assert wait_until(lambda: self.eval(
            "!Main.overview.visible && !Main.overview.animationInProgress"), timeout=30)
        self.x11_display = self.eval("imports.gi.GLib.getenv('DISPLAY')")
        self.xauthority = self.eval("imports.gi.GLib.getenv('XAUTHORITY')")
        assert self.x11_display, "the Shell has no Xwayland"

    def _write_home(self):
        extension = self.data_home / "gnome-shell" / "extensions" / EVAL_EXTENSION
        extension.mkdir(parents=True)
        (extension / "metadata.json").write_text(json.dumps({
            "uuid": EVAL_EXTENSION, "name": "Eval for tests",
            "description": "Lets org.gnome.Shell.Eval answer", "shell-version": ["43"]}))
        (extension / "extension.js").write_text(EVAL_EXTENSION_JS)
        settings = self.home / ".config" / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text(
            "[org/gnome/shell]\n"
            f"enabled-extensions=['{EVAL_EXTENSION}', '{TRAY_EXTENSION}']\n"
            "welcome-dialog-last-shown-version='999'\n")
        # Korvel installed for this user, as its package installs it for all.
        applications = self.data_home / "applications"
        applications.mkdir(parents=True)
        with open(DESKTOP_ENTRY, encoding="utf-8") as f:
            entry = f.read()
        binary = os.environ.get("KORVEL_BIN", "korvel")
        entry = entry.replace("\nExec=korvel\n", f"\nExec={binary}\n").replace(
            "\nTryExec=korvel\n", f"\nTryExec={binary}\n")
        (applications / f"{APP_ID}.desktop").write_text(entry)

    def _spawn(self, argv, env=None):
        with open(self.log, "ab") as log:
            proc = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        self.procs.append(proc)
        return proc

    def _started(self):
        assert self.shell.poll() is None, self.log.read_text(errors="replace")
        try:
            return self.eval("!Main.layoutManager._startingUp") is True
        except Exception:
            return False

    def eval(self, script):
        """What `script` evaluates to in the Shell, read back as JSON."""
        ok, result = self.peer.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                    "Eval", "s", (script,))
        assert ok, f"{script}: {result}"
        return json.loads(result) if result else None

    def client_env(self):
        """A program's environment in this session, as a launcher gives it."""
        return dict(self.env, WAYLAND_DISPLAY=WAYLAND_DISPLAY, DISPLAY=self.x11_display,
                    XAUTHORITY=self.xauthority)

    def windows(self):
        """The Shell's windows, bottom to top: title, wm class, above, focused."""
        return self.eval("""(() => {
          const all = global.display.sort_windows_by_stacking(
              global.get_window_actors().map(a => a.meta_window));
          return all.map(w => ({title: w.get_title(), wmClass: w.get_wm_class(),
                                above: w.is_above(), focused: w.has_focus(),
                                x11: w.get_client_type() === 1}));
        })()""")

    def close(self):
        self.peer.close()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for bus in reversed(self.buses):
            bus.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class GnomePortal(DesktopPortal):
    """The settings portal with GNOME's own backend, pointed at it alone, in
    the Shell's session (the backend is a client of the Shell's display)."""

    BACKEND = ("/usr/libexec/xdg-desktop-portal-gnome", "org.freedesktop.impl.portal.desktop.gnome")
    BACKEND_FILE = "/usr/share/xdg-desktop-portal/portals/gnome.portal"

    def __init__(self, shell):
        super().__init__(shell.address, shell.peer, shell.dir / "portal")
        self.env = dict(shell.client_env(),
                        XDG_DESKTOP_PORTAL_DIR=self.env["XDG_DESKTOP_PORTAL_DIR"])
