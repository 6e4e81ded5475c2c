"""Desktop notifications raised by pages, delivered to python-dbusmock's
notification daemon on the test's private bus."""
import glob
import os
import shutil
import signal
import subprocess
import threading
import time

import pytest

from conftest import BusPeer, DBusError, wait_until

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
MOCK = "org.freedesktop.DBus.Mock"
OK_NULL = {"ok": True, "value": None}
INVALID_OPTIONS = "invalid args `options` for command `notify`: "
APP_ID = "com.korvel.desktop"
DESKTOP_FILE = APP_ID + ".desktop"


class NotificationDaemon:
    """python-dbusmock's notification daemon, a real peer on the bus."""

    def __init__(self, bus, peer, log):
        self.peer = peer
        self.stopped = False
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus)
        with open(log, "wb") as out:
            self.proc = subprocess.Popen(
                ["/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                 "notification_daemon"],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        assert wait_until(lambda: peer.name_owner(NAME), timeout=60), "the mock did not start"

    def calls(self, method):
        """The arguments of every call of `method`, in the order they came."""
        rows = self.peer.call(NAME, PATH, MOCK, "GetMethodCalls", "s", (method,))[0]
        return [list(args) for _, args in rows]

    def notified(self, count, timeout=60):
        """The Notify calls once at least `count` have come."""
        assert wait_until(lambda: len(self.calls("Notify")) >= count, timeout=timeout), \
            self.calls("Notify")
        return self.calls("Notify")

    def emit(self, name, signature, args):
        GLib = self.peer.GLib
        values = [GLib.Variant(t, v) for t, v in zip(signature, args)]
        self.peer.call(NAME, PATH, MOCK, "EmitSignal", "sssav", (NAME, name, signature, values))

    def stop(self):
        self.proc.send_signal(signal.SIGSTOP)
        self.stopped = True

    def cont(self):
        self.proc.send_signal(signal.SIGCONT)
        self.stopped = False

    def close(self):
        if self.stopped:
            self.cont()
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def daemon_factory(bus, bus_peer, tmp_path):
    started = []

    def start():
        d = NotificationDaemon(bus, bus_peer, tmp_path / f"mock-{len(started)}.log")
        started.append(d)
        return d

    yield start
    for d in started:
        d.close()


ICON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "icons", "icon.png")
IMAGE_SIZE = 128  # the program's icon as it goes with a notification


@pytest.fixture
def no_desktop_entry(tmp_path):
    """An environment in which no desktop entry or icon of the program is
    installed, as for a program run from its build tree."""
    data_home = tmp_path / "data-home"
    (data_home / "applications").mkdir(parents=True)
    dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    for d in dirs.split(":"):
        assert not os.path.exists(os.path.join(d, "applications", DESKTOP_FILE)), d
        assert not glob.glob(os.path.join(d, "icons", "hicolor", "*", "apps", APP_ID + ".*")), d
    return {"XDG_DATA_HOME": str(data_home)}


def image_data(hints):
    """The image-data hint as (width, height, rowstride, has_alpha,
    bits_per_sample, channels, number of bytes), or None."""
    image = hints.get("image-data")
    if image is None:
        return None
    *fields, data = image
    return (*fields, len(data))


OWN_IMAGE = (IMAGE_SIZE, IMAGE_SIZE, IMAGE_SIZE * 4, True, 8, 4, IMAGE_SIZE * IMAGE_SIZE * 4)


def notify_args(call):
    app_name, replaces_id, app_icon, summary, body, actions, hints, expire = call
    return {"app_name": app_name, "replaces_id": replaces_id, "app_icon": app_icon,
            "summary": summary, "body": body, "actions": actions, "hints": hints,
            "expire": expire}


def by_summary_and_body(calls):
    out = {}
    for call in calls:
        n = notify_args(call)
        key = (n["summary"], n["body"])
        assert key not in out, f"{key} arrived twice"
        out[key] = n
    return out


@pytest.mark.wayland
def test_page_notifications_arrive(service, start_korvel, daemon_factory, no_desktop_entry):
    daemon = daemon_factory()
    service.page("/", """<script>
      addEventListener('unhandledrejection', e => report('rejected', String(e.reason)));
      new Notification("2330 台積電", { body: "到價 1000" });
      new Notification();
      Notification(undefined, { body: "no title" });
      new Notification("default sound", { sound: "NSUserNotificationDefaultSoundName" });
      new Notification("named sound", { sound: "bell" });
      new Notification("empty sound", { sound: "" });
      new Notification("silent", { silent: true, sound: "bell" });
      const opts = { title: "overwritten", body: "frozen body" };
      new Notification("frozen", opts);
      new Notification(5, { body: "a number as title" });
      (async () => report('answers', {
        frozen: Object.isFrozen(opts), title: opts.title,
        number: await call('plugin:notification|notify', {options: {title: 5}}),
        named: await call('plugin:notification|notify', {options: {title: 'answered'}}),
      }))();
    </script>""")
    korvel = start_korvel(env_extra=no_desktop_entry)

    answers = service.wait_report("answers")
    assert answers["frozen"] is True and answers["title"] == "frozen"
    assert answers["named"] == OK_NULL
    assert not answers["number"]["ok"]
    assert answers["number"]["error"].startswith(INVALID_OPTIONS), answers["number"]
    rejected = service.wait_report("rejected")
    assert rejected.startswith(INVALID_OPTIONS), rejected

    expected = {
        ("2330 台積電", "到價 1000"): None,
        ("Korvel", ""): None,
        ("Korvel", "no title"): None,
        ("default sound", ""): "message-new-instant",
        ("named sound", ""): "bell",
        ("empty sound", ""): None,
        ("silent", ""): "bell",
        ("frozen", "frozen body"): None,
        ("answered", ""): None,
    }
    daemon.notified(len(expected))
    # Nothing more comes: not the number-titled ones, no copies.
    assert not wait_until(lambda: len(daemon.calls("Notify")) > len(expected), timeout=3)
    got = by_summary_and_body(daemon.calls("Notify"))
    assert set(got) == set(expected)
    for key, sound in expected.items():
        n = got[key]
        assert n["app_name"] == "Korvel", n
        assert n["replaces_id"] == 0 and n["expire"] == -1, n
        assert n["actions"][0::2] == ["default"], n
        # Nothing installed: the program's own icon goes with it.
        assert n["app_icon"] == "" and image_data(n["hints"]) == OWN_IMAGE, n
        assert "desktop-entry" not in n["hints"], n
        assert n["hints"].get("sound-name") == sound, n
    assert korvel.running()


@pytest.mark.parametrize("icon_installed", [False, True], ids=["entry only", "entry and icon"])
def test_desktop_entry_names_the_program(service, start_korvel, daemon_factory, tmp_path,
                                         no_desktop_entry, icon_installed):
    daemon = daemon_factory()
    data_home = tmp_path / "data-home"
    (data_home / "applications" / DESKTOP_FILE).write_text(
        "[Desktop Entry]\nType=Application\nName=Korvel\nExec=korvel\n")
    if icon_installed:  # where the package puts it
        apps = data_home / "icons" / "hicolor" / "512x512" / "apps"
        apps.mkdir(parents=True)
        shutil.copy(ICON, apps / (APP_ID + ".png"))
    service.page("/", "<script>new Notification('one'); new Notification('two')</script>")
    start_korvel(env_extra=no_desktop_entry)
    for call in daemon.notified(2):
        n = notify_args(call)
        assert n["hints"].get("desktop-entry") == APP_ID, n
        # The desktop draws the theme's icon by its name; without one, the
        # program's own image.
        if icon_installed:
            assert n["app_icon"] == APP_ID and image_data(n["hints"]) is None, n
        else:
            assert n["app_icon"] == "" and image_data(n["hints"]) == OWN_IMAGE, n


def test_permission_reads_default_then_granted(service, start_korvel):
    # The first script runs before the start-up query can have been answered.
    service.routes["/"] = ("""<!doctype html><html><head><meta charset="utf-8">
      <script>window.first = Notification.permission;</script>
      <script src="/harness.js"></script></head><body><script>
      (async () => {
        while (Notification.permission !== 'granted') await new Promise(r => setTimeout(r, 50));
        let thrown = null;
        try { Notification.permission = 'denied'; } catch (e) { thrown = e.message; }
        report('permission', {
          first, thrown, after: Notification.permission,
          enumerable: Object.keys(Notification).includes('permission'),
          requested: await Notification.requestPermission(),
          state: await call('plugin:notification|permission_state', {}),
        });
      })();
    </script></body></html>""".encode(), "text/html; charset=utf-8")
    start_korvel()
    got = service.wait_report("permission")
    assert got == {"first": "default", "thrown": "Readonly property", "after": "granted",
                   "enumerable": True, "requested": "granted",
                   "state": {"ok": False, "error": "Command permission_state not found"}}


def test_a_click_on_a_notification_closes_it(service, start_korvel, daemon_factory):
    daemon = daemon_factory()
    service.page("/", "<script>new Notification('2330 台積電', {body: '到價 1000'})</script>")
    korvel = start_korvel()
    [call] = daemon.notified(1)
    assert notify_args(call)["summary"] == "2330 台積電"
    # The daemon numbers its notifications from 1.
    ours = 1
    # A click on another program's notification is not ours to close; the
    # program handles signals in order, so it is decided before ours is.
    daemon.emit("ActionInvoked", "us", (ours + 100, "default"))
    daemon.emit("ActionInvoked", "us", (ours, "default"))
    assert wait_until(lambda: daemon.calls("CloseNotification"), timeout=30)
    assert daemon.calls("CloseNotification") == [[ours]]
    assert korvel.running()


def test_a_slow_daemon_does_not_hold_up_the_page(service, start_korvel, daemon_factory):
    daemon = daemon_factory()
    daemon.stop()  # it takes the calls but answers none until continued
    service.page("/", """<script>
      (async () => {
        new Notification('first');
        const answers = [await call('plugin:notification|notify', {options: {title: 'second'}}),
                         await call('plugin:notification|notify', {options: {title: 'third'}}),
                         await call('plugin:notification|is_permission_granted', {})];
        report('answers', answers);
      })();
    </script>""")
    korvel = start_korvel()
    answers = service.wait_report("answers", timeout=60)
    # The page was answered while the daemon could not have replied.
    assert daemon.stopped and daemon.proc.poll() is None
    assert answers == [OK_NULL, OK_NULL, {"ok": True, "value": True}]
    daemon.cont()
    calls = daemon.notified(3)
    assert sorted(notify_args(c)["summary"] for c in calls) == ["first", "second", "third"]
    assert korvel.running()


def test_a_missing_daemon_loses_nothing_else(service, start_korvel, daemon_factory):
    service.page("/", """<script>
      obey();
      (async () => {
        new Notification('raised with no daemon');
        report('answers', [await call('plugin:notification|notify', {options: {title: 'nor this'}}),
                           await call('plugin:notification|request_permission', {}),
                           await call('plugin:notification|is_permission_granted', {})]);
      })();
    </script>""")
    korvel = start_korvel()
    assert service.wait_report("answers") == [OK_NULL, {"ok": True, "value": "granted"},
                                              {"ok": True, "value": True}]
    # A daemon that starts later gets what was kept, in the order raised,
    # and then the next notification.
    daemon = daemon_factory()
    assert summaries(daemon.notified(2)) == ["raised with no daemon", "nor this"]
    service.run("new Notification('after all', {body: 'heard'}); report('raised')")
    service.wait_report("raised")
    calls = daemon.notified(3)
    assert (notify_args(calls[2])["summary"], notify_args(calls[2])["body"]) == ("after all", "heard")
    assert korvel.running()


def summaries(calls):
    return [notify_args(call)["summary"] for call in calls]


def foreign_notification(peer):
    """Another program's notification; the daemon's id for it."""
    return peer.call(NAME, PATH, NAME, "Notify", "susssasa{sv}i",
                     ("other", 0, "", "other", "", [], {}, -1))[0]


def test_a_restarted_daemon_gets_what_was_raised_meanwhile_once_in_order(
        service, start_korvel, daemon_factory, bus_peer):
    first = daemon_factory()
    service.page("/", "<script>obey()</script>")
    korvel = start_korvel()
    raise_ = "for (const t of {}) new Notification(t); report('raised')"
    service.run(raise_.format("['a', 'b', 'c', 'd']"))
    service.wait_report("raised")
    assert summaries(first.notified(4)) == ["a", "b", "c", "d"]  # the daemon's ids 1 to 4

    # The desktop's notification service goes away, as a shell that crashed.
    first.close()
    assert wait_until(lambda: bus_peer.name_owner(NAME) is None)
    service.run(raise_.format("['one', 'two', 'three']"))
    service.wait_report("raised")
    time.sleep(1)  # refused meanwhile, each of them

    second = daemon_factory()
    assert summaries(second.notified(3)) == ["one", "two", "three"]
    assert not wait_until(lambda: len(second.calls("Notify")) > 3, timeout=3), "shown twice"

    # The new daemon numbers anew: its 4 is another program's, whatever the
    # old one's 4 was; its 1 is ours.
    theirs = foreign_notification(bus_peer)
    assert theirs == 4
    second.emit("ActionInvoked", "us", (theirs, "default"))
    second.emit("ActionInvoked", "us", (1, "default"))
    assert wait_until(lambda: second.calls("CloseNotification"), timeout=30)
    assert second.calls("CloseNotification") == [[1]]

    # A reply 5 s late is still the one notification.
    second.stop()
    service.run(raise_.format("['late']"))
    service.wait_report("raised")
    time.sleep(5)
    second.cont()
    assert summaries(second.notified(5)) == ["one", "two", "three", "other", "late"]
    assert not wait_until(lambda: len(second.calls("Notify")) > 5, timeout=3), "shown twice"
    assert korvel.running()


@pytest.mark.waits
def test_a_daemon_that_answers_after_the_bus_gave_up_shows_it_once(
        service, start_korvel, daemon_factory):
    daemon = daemon_factory()
    service.page("/", "<script>obey()</script>")
    korvel = start_korvel()
    daemon.stop()
    service.run("new Notification('timed out'); report('raised')")
    service.wait_report("raised")
    # The bus's 25 s for a reply pass; the call reached the daemon all the same.
    time.sleep(28)
    daemon.cont()
    assert summaries(daemon.notified(1)) == ["timed out"]
    assert not wait_until(lambda: len(daemon.calls("Notify")) > 1, timeout=5), "shown twice"
    assert korvel.running()


def test_a_hung_daemon_holds_no_other_work(service, start_korvel, daemon_factory, tmp_path):
    # Each delivery used to keep a worker thread for up to 2 s waiting for the
    # daemon; 20 of them kept both workers, and so `open` with `with`, for 20 s.
    from test_links import Stubs
    stubs = Stubs(tmp_path)
    daemon = daemon_factory()
    daemon.stop()
    service.page("/", """<script>
      (async () => {
        for (let i = 0; i < 20; i++) await call('plugin:notification|notify', {options: {title: 'alert ' + i}});
        report('notified');
        report('opened', await call('plugin:shell|open', {path: 'https://example.com/', with: 'xdg-open'}));
      })();
    </script>""")
    korvel = start_korvel(env_extra=stubs.env)
    service.wait_report("notified", timeout=60)
    # Far less than the 20 s the burst would have held the workers.
    assert service.wait_report("opened", timeout=8) == OK_NULL
    assert daemon.stopped, "answered while the daemon could not have replied"
    assert stubs.opened() == ["https://example.com/"]
    daemon.cont()
    calls = daemon.notified(20)
    assert sorted(notify_args(c)["summary"] for c in calls) == sorted(f"alert {i}" for i in range(20))
    assert korvel.running()


NOTIFY_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
    <arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u"/></method>
</interface></node>"""


class SlowToStartService:
    """A notification service of the test's own that owns the name at once but
    answers Notify with UnknownMethod for `refuse_for` seconds from the first
    one it is asked (whenever the program gets that far), as a shell that takes
    its name before it exports its object; then it takes notifications, noting
    when each came."""

    def __init__(self, bus, refuse_for):
        self.peer = BusPeer(bus)
        self.lock = threading.Lock()
        self.refuse_for = refuse_for
        self.ready_at = None
        self.refused = 0
        self.arrived = []  # (summary, time.monotonic())
        self.peer.export(PATH, NOTIFY_XML, self._call)
        self.peer.own_name(NAME)

    def _call(self, sender, method, args):
        now = time.monotonic()
        if method != "Notify":
            return None
        with self.lock:
            if self.ready_at is None:
                self.ready_at = now + self.refuse_for
            if now < self.ready_at:
                self.refused += 1
                raise DBusError("org.freedesktop.DBus.Error.UnknownMethod", "not exported yet")
            self.arrived.append((args[3], now))
            return "u", (len(self.arrived),)

    def summaries(self):
        with self.lock:
            return [summary for summary, _ in self.arrived]

    def close(self):
        self.peer.close()


@pytest.mark.waits
def test_a_service_slow_to_take_notify_gets_every_alert_soon(service, start_korvel, bus):
    slow = SlowToStartService(bus, refuse_for=7)
    try:
        service.page("/", "<script>new Notification('at start'); obey(); report('ready')</script>")
        korvel = start_korvel()
        service.wait_report("ready")
        assert wait_until(lambda: slow.ready_at, timeout=10), "the alert at start never came"
        raised = {}
        for after in (2, 5):
            time.sleep(max(0.0, slow.ready_at + after - time.monotonic()))
            title = f"ready + {after} s"
            raised[title] = time.monotonic()
            service.run(f"new Notification({title!r}); report('raised')")
            service.wait_report("raised")
        assert wait_until(lambda: len(slow.summaries()) >= 3, timeout=10), slow.summaries()
        time.sleep(2)  # no copies come after
        assert slow.summaries() == ["at start", "ready + 2 s", "ready + 5 s"]
        assert slow.refused >= 2, "asked again while it refused"
        # Each within a second of the service being ready, or of being
        # raised once it was (with room for a loaded machine); before, none
        # of them came at all.
        arrived = dict(slow.arrived)
        assert arrived["at start"] - slow.ready_at < 2, arrived
        for title, at in raised.items():
            assert arrived[title] - at < 2, (title, arrived[title] - at)
        assert korvel.running()
    finally:
        slow.close()


def test_alerts_beyond_the_newest_are_dropped_and_told_in_one_line(service, start_korvel,
                                                                    daemon_factory):
    service.page("/", """<script>(async () => {
      for (let i = 0; i < 200; i++) await call('plugin:notification|notify', {options: {title: 'alert ' + i}});
      report('raised');
    })()</script>""")
    korvel = start_korvel()
    service.wait_report("raised", timeout=60)
    time.sleep(1)  # the bus refuses the ones that were tried
    daemon = daemon_factory()
    assert summaries(daemon.notified(20)) == [f"alert {i}" for i in range(180, 200)]
    assert not wait_until(lambda: len(daemon.calls("Notify")) > 20, timeout=3), "more came"
    told = [line for line in korvel.stderr().splitlines() if "notification service" in line]
    assert told == ["korvel: 180 notifications that waited for a notification service were "
                    "dropped: 180 beyond the newest 20"], korvel.stderr()
    assert korvel.running()
