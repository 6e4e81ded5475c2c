"""Pages come back by themselves: a killed web process is replaced, an
unreachable service is tried again until it answers, and a page that keeps
crashing gives way to the program's own page instead of a reload loop."""
import os
import signal
import subprocess
import time

import pytest

from conftest import PORT, BusPeer, PrivateBus, Service, wait_until, web_processes
from test_page_loads import RECORDER_JS

REPLACED = "the web process of window `{}` crashed; loading its page again"
TOO_OFTEN = "the web process of window `main` crashed; it ended too often within a minute"


def kill_web_processes(korvel, count=1):
    """SIGKILLs every web process of the program, once `count` of them run."""
    pids = wait_until(lambda: len(web_processes(korvel.proc.pid)) >= count
                      and web_processes(korvel.proc.pid), timeout=30)
    assert pids, "no web process"
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return pids


FLOOD = """
  // Calls in flight all the time, and a listener, until the process dies.
  const b = window.__BRIDGE_INTERNALS__;
  await call('plugin:event|listen', {event: 'quote', target: {kind: 'Any'},
             handler: b.transformCallback(() => {})});
  setInterval(() => {
    for (let i = 0; i < 200; i++) b.invoke('plugin:path|basename', {path: '/secret/' + i});
  }, 5);
"""


def test_the_killed_web_process_of_both_windows_is_replaced(service, start_korvel):
    service.page("/", f"""<script>(async () => {{
      report('main', (await call('plugin:app|name')).value);
      await call('open_mini_window', {{}});
      {FLOOD}
    }})();</script>""")
    service.page("/mini", f"""<script>(async () => {{
      report('mini', (await call('plugin:app|name')).value);
      {FLOOD}
    }})();</script>""")
    korvel = start_korvel()
    assert service.wait_report("main", timeout=60) == "Korvel"
    assert service.wait_report("mini", timeout=60) == "Korvel"
    # What comes back records anything meant for the pages before it.
    for path, kind in (("/", "main-back"), ("/mini", "mini-back")):
        service.page(path, f"""<script>{RECORDER_JS}
          (async () => {{
            const name = await call('plugin:app|name');
            await new Promise((done) => setTimeout(done, 3000));
            report('{kind}', {{name, stray: window.stray}});
          }})();</script>""")
    time.sleep(1)  # the floods are under way
    # Both pages run in one web process: killing it takes both.
    assert len(kill_web_processes(korvel)) == 1
    for kind in ("main-back", "mini-back"):
        back = service.wait_report(kind, timeout=60)
        assert back == {"name": {"ok": True, "value": "Korvel"}, "stray": []}, kind
    # And both come back in one new process.
    assert len(web_processes(korvel.proc.pid)) == 1
    assert korvel.running()
    errors = korvel.stderr()
    for label in ("main", "mini"):
        assert errors.count(REPLACED.format(label)) == 1, errors


def test_a_page_that_keeps_crashing_shows_the_own_page_instead_of_a_loop(service, start_korvel):
    service.page("/", "<script>report('up', performance.timeOrigin)</script>")
    korvel = start_korvel()
    loads = 0
    deadline = None
    # Every time the page comes, its process dies: as a page would that
    # crashes its process as it loads.
    while deadline is None or time.monotonic() < deadline:
        try:
            service.wait_report("up", timeout=5 if deadline else 60)
        except AssertionError:
            continue
        loads += 1
        kill_web_processes(korvel)
        if loads == 3:
            deadline = time.monotonic() + 20
    # Replaced at once twice, then after 1, 2, 4 and 8 s: not 20 s of reloads.
    assert 4 <= loads <= 8, loads
    errors = korvel.stderr()
    assert errors.count(REPLACED.format("main")) == 2, errors
    assert TOO_OFTEN in errors, errors
    assert korvel.running()


PAGE_UP = "<script>report('up', location.href)</script>"


def test_a_start_with_the_service_down_loads_the_page_once_it_answers(start_korvel):
    korvel = start_korvel()
    time.sleep(4)  # failed at once, then after 1 and 2 s; the next try is at 7 s
    assert korvel.running(), "a start without the service is no start failure"
    service = Service(PORT)
    try:
        service.page("/", PAGE_UP)
        came = time.monotonic()
        assert service.wait_report("up", timeout=30) == f"http://127.0.0.1:{PORT}/"
        assert time.monotonic() - came < 8, "within the wait before the next try"
    finally:
        service.close()


def test_the_service_going_away_while_the_page_reloads(service, start_korvel):
    service.page("/", "<script>report('up', performance.timeOrigin); obey();</script>")
    korvel = start_korvel()
    first = service.wait_report("up", timeout=60)
    service.run("setTimeout(() => location.reload(), 2000); report('reloading', true);")
    service.wait_report("reloading")
    service.close()
    time.sleep(6)  # the reload failed at 2 s, and its retry after 1 s
    again = Service(PORT)
    try:
        again.page("/", "<script>report('up', performance.timeOrigin)</script>")
        assert again.wait_report("up", timeout=30) > first
        assert korvel.running()
    finally:
        again.close()


class SystemBus:
    """A private bus standing in for the system bus, with python-dbusmock's
    NetworkManager and logind on it."""

    MOCK = "org.freedesktop.DBus.Mock"

    def __init__(self, tmp_path):
        self.daemon = PrivateBus()
        self.address = self.daemon.address
        self.peer = BusPeer(self.address)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.mocks = []
        for template in ("networkmanager", "logind"):
            with open(tmp_path / f"{template}.log", "wb") as out:
                self.mocks.append(subprocess.Popen(
                    ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", template],
                    env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT))
        for name in ("org.freedesktop.NetworkManager", "org.freedesktop.login1"):
            assert wait_until(lambda: self.peer.name_owner(name), timeout=60), f"no {name}"
        # The name comes before the objects: GLib's monitor gives up on a
        # NetworkManager without its Connectivity.
        assert wait_until(lambda: self.connectivity() is not None, timeout=60), \
            "NetworkManager's mock has no Connectivity"
        # The network is down when the program starts.
        self.network(state=20, connectivity=1)
        assert wait_until(lambda: self.connectivity() == 1)

    def connectivity(self):
        try:
            return self.peer.get_property("org.freedesktop.NetworkManager",
                                          "/org/freedesktop/NetworkManager",
                                          "org.freedesktop.NetworkManager", "Connectivity")
        except self.peer.GLib.Error:
            return None

    def network(self, state, connectivity):
        """NetworkManager's NMState (20 disconnected, 70 connected to the
        internet) and NMConnectivityState (1 none, 4 full): GLib's monitor
        reads the one or the other, by its version."""
        for method, value in (("SetGlobalConnectionState", state),
                              ("SetConnectivity", connectivity)):
            self.peer.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                           self.MOCK, method, "u", (value,))

    def network_back(self):
        self.network(state=70, connectivity=4)

    def wake(self):
        GLib = self.peer.GLib
        self.peer.call("org.freedesktop.login1", "/org/freedesktop/login1", self.MOCK,
                       "EmitSignal", "sssav",
                       ("org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                        [GLib.Variant("b", False)]))

    def close(self):
        self.peer.close()
        for proc in self.mocks:
            proc.terminate()
            proc.wait(timeout=10)
        self.daemon.close()


@pytest.fixture
def system_bus(tmp_path):
    bus = SystemBus(tmp_path)
    yield bus
    bus.close()


@pytest.mark.parametrize("news", ["network back", "woke from sleep"])
def test_the_system_news_retries_at_once(system_bus, start_korvel, news):
    korvel = start_korvel(env_extra={"DBUS_SYSTEM_BUS_ADDRESS": system_bus.address,
                                     # GLib's monitor that asks NetworkManager
                                     "GIO_USE_NETWORK_MONITOR": "networkmanager"})
    # Tries at once, then after 1, 2, 4 and 8 s: the next is at 31 s.
    time.sleep(17)
    service = Service(PORT)
    try:
        service.page("/", PAGE_UP)
        time.sleep(1)
        told = time.monotonic()
        if news == "network back":
            system_bus.network_back()
        else:
            system_bus.wake()
        service.wait_report("up", timeout=30)
        assert time.monotonic() - told < 5, "at once, not at the next try"
        assert korvel.running()
    finally:
        service.close()
