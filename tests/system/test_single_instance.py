"""The program as the desktop knows it: its windows carry the desktop entry's
class, and a second start in the same session hands over to the running one."""
import os
import subprocess

from conftest import HERE, SERVICE, active_window, wait_until, windows_titled, xprop
from test_tray_and_mini import MINI_TITLE, OK_NULL, Item, Watcher

APP_ID = "com.korvel.desktop"
ENTRY = os.path.join(HERE, "..", "..", "data", f"{APP_ID}.desktop")
ITEM_PREFIX = "org.kde.StatusNotifierItem-"


def all_titled_korvel():
    """Every visible window titled Korvel, whichever process made it."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Korvel$"],
                         capture_output=True, text=True).stdout
    return [int(w) for w in out.split()]


def start_watched(service, start_korvel, bus_peer, env_extra=None):
    """Starts the program under a tray watcher, its pages obeying the test;
    answers once the main page has loaded."""
    watcher = Watcher(bus_peer)
    service.page("/", "<script>obey(); report('main', location.href)</script>")
    service.page("/mini", "<script>report('mini', location.href)</script>")
    korvel = start_korvel(env_extra=env_extra)
    _, name = watcher.next_registration()
    assert service.wait_report("main") == SERVICE
    return korvel, watcher, Item(bus_peer, name)


def start_with_main(service, start_korvel, bus_peer):
    korvel, watcher, item = start_watched(service, start_korvel, bus_peer)
    [main] = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))
    return korvel, watcher, item, main


def test_windows_carry_the_class_the_desktop_entry_names(service, start_korvel, bus_peer):
    with open(ENTRY, encoding="utf-8") as f:
        assert f"StartupWMClass={APP_ID}\n" in f.read()
    korvel, _, _, main = start_with_main(service, start_korvel, bus_peer)
    service.run("report('opened', await call('open_mini_window'))")
    assert service.wait_report("opened") == OK_NULL
    [mini] = wait_until(lambda: windows_titled(MINI_TITLE, korvel.proc.pid))
    for window in (main, mini):
        assert xprop(window, "WM_CLASS").strip() == f'WM_CLASS(STRING) = "{APP_ID}", "{APP_ID}"'


def test_second_start_brings_back_the_hidden_main_window(service, start_korvel, bus_peer):
    korvel, watcher, item, main = start_with_main(service, start_korvel, bus_peer)
    pid = korvel.proc.pid
    service.run("report('hidden', await call('plugin:window|hide'))")
    assert service.wait_report("hidden") == OK_NULL
    assert wait_until(lambda: windows_titled("Korvel", pid) == [])

    second = start_korvel()
    assert second.wait(timeout=60) == 0
    assert second.stderr() == ""
    assert wait_until(lambda: windows_titled("Korvel", pid) == [main])
    assert wait_until(lambda: active_window() == main), active_window()

    # Still one program: one tray item, one main window, one page load.
    names = bus_peer.dbus("ListNames")[0]
    assert [n for n in names if n.startswith(ITEM_PREFIX)] == [item.name]
    assert watcher.registrations.empty()
    assert all_titled_korvel() == [main]
    assert service.no_report("main", 2)
    assert korvel.running()

    # Each further start does the same; the running program keeps the name.
    assert start_korvel().wait(timeout=60) == 0
    assert bus_peer.name_owner(APP_ID) == bus_peer.name_owner(item.name)
    assert all_titled_korvel() == [main]


def test_without_a_session_bus_a_start_fails_as_before(start_korvel):
    # No name to ask for: the start goes on alone, and the tray needs the bus.
    korvel = start_korvel(env_extra={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
    assert korvel.wait(timeout=60) == 101
    assert korvel.stderr().startswith("Failed to setup app: cannot reach the session bus: ")
