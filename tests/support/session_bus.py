"""Private D-Bus buses from tests/support/session-bus.conf: nothing can be
started on them but what the caller puts in a service directory of its own,
whatever the machine has installed. For the system tests and the benchmarks."""
import atexit
import os
import shutil
import subprocess
import tempfile
from xml.sax.saxutils import escape

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session-bus.conf")


class PrivateBus:
    """A dbus-daemon of its own; `service_dirs` are the only directories it
    starts services from (none by default)."""

    def __init__(self, service_dirs=()):
        self._scratch = None
        config = CONFIG
        if service_dirs:
            self._scratch = tempfile.mkdtemp(prefix="korvel-bus-")
            config = os.path.join(self._scratch, "bus.conf")
            dirs = "".join(f"  <servicedir>{escape(os.path.abspath(d))}</servicedir>\n"
                           for d in service_dirs)
            with open(config, "w", encoding="utf-8") as f:
                f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration"
                        " 1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                        "busconfig.dtd\">\n"
                        f"<busconfig>\n  <include>{escape(CONFIG)}</include>\n{dirs}</busconfig>\n")
        self.proc = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1",
             "--nopidfile"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError(f"dbus-daemon did not start with {config}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()
        if self._scratch:
            shutil.rmtree(self._scratch, ignore_errors=True)
            self._scratch = None


def use_private_session_bus():
    """Points this process and what it starts at a private bus of its own,
    ended at exit (the benchmarks: a desktop's daemons stay out of them)."""
    bus = PrivateBus()
    atexit.register(bus.close)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    return bus.address
