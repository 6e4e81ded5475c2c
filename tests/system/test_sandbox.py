"""Web content in the engine's sandbox: seen from outside, through /proc, the
web process of both windows has a mount namespace of its own in which the
user's files do not exist, and the pages still load and answer. Where the
sandbox cannot start, the program stops with status 101 and says why."""
import os
import stat

import pytest

from conftest import KORVEL_BIN, SERVICE, wait_until, web_processes

PLANTED = (".ssh/id_rsa", "Documents/secret.txt")


def plant_home(tmp_path):
    home = tmp_path / "home"
    for name in PLANTED:
        (home / name).parent.mkdir(parents=True, exist_ok=True)
        (home / name).write_text("secret\n")
    return home


def mount_ns(pid):
    return os.stat(f"/proc/{pid}/ns/mnt").st_ino


def start_both_windows(service, start_korvel, home, env_extra=None):
    service.page("/", "<script>obey(); report('main', location.href)</script>")
    service.page("/mini", "<script>report('mini', location.href)</script>")
    korvel = start_korvel(env_extra={"HOME": str(home), **(env_extra or {})})
    assert service.wait_report("main") == SERVICE
    service.run("report('opened', await call('open_mini_window', {}))")
    assert service.wait_report("opened") == {"ok": True, "value": None}
    assert service.wait_report("mini") == SERVICE + "mini"
    return korvel


@pytest.mark.wayland
def test_web_processes_cannot_see_the_users_files(service, start_korvel, tmp_path):
    home = plant_home(tmp_path)
    korvel = start_both_windows(service, start_korvel, home)
    pid = korvel.proc.pid
    # One web process shows the pages of both windows.
    webs = wait_until(lambda: web_processes(pid))
    assert len(webs) == 1, webs
    for name in PLANTED:
        # The program itself sees them, so the look from outside can find them.
        assert os.path.isfile(f"/proc/{pid}/root{home}/{name}")
        for web in webs:
            assert os.path.isdir(f"/proc/{web}/root/usr/lib")
            assert not os.path.lexists(f"/proc/{web}/root{home}/{name}"), (web, name)
    for web in webs:
        assert mount_ns(web) != mount_ns(pid), web
    assert len({mount_ns(web) for web in webs}) == len(webs), "web processes share a namespace"
    # Confined pages still answer.
    service.run("report('alive', await call('plugin:app|name', {}))")
    assert service.wait_report("alive") == {"ok": True, "value": "Korvel"}
    assert korvel.running()


def test_the_engines_own_switch_runs_pages_unconfined_and_says_so(service, start_korvel,
                                                                  tmp_path):
    home = plant_home(tmp_path)
    korvel = start_both_windows(service, start_korvel, home,
                                {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
    pid = korvel.proc.pid
    webs = wait_until(lambda: web_processes(pid))
    assert webs
    for web in webs:
        assert mount_ns(web) == mount_ns(pid)
        assert os.path.isfile(f"/proc/{web}/root{home}/{PLANTED[0]}")
    assert ("korvel: warning: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 is set: web pages run "
            "unconfined, with the user's rights") in korvel.stderr()


def wrapper(tmp_path, name, script):
    """A program that makes the machine one where the sandbox cannot start,
    then runs korvel there."""
    path = tmp_path / name
    path.write_text(f"#!/bin/sh\n{script}\n")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


# Each makes one thing the sandbox needs unavailable to the program alone.
CANNOT_CONFINE = [
    ("no namespaces",
     "exec unshare --user --map-root-user sh -c "
     "'echo 0 > /proc/sys/user/max_mnt_namespaces && exec \"$0\"' \"$KORVEL\"",
     "error while running Korvel desktop: the web engine's sandbox cannot start (bwrap: Creating "
     "new namespace failed: nesting depth or /proc/sys/user/max_*_namespaces exceeded (ENOSPC)); "
     "Korvel shows no web page unconfined"),
    ("no bwrap",
     "exec unshare --mount sh -c 'mount --bind /dev/null /usr/bin/bwrap && exec \"$0\"' \"$KORVEL\"",
     "error while running Korvel desktop: the web engine's sandbox cannot start (cannot run "
     "/usr/bin/bwrap (package bubblewrap): Failed to execute child process “/usr/bin/bwrap” "
     "(Permission denied)); Korvel shows no web page unconfined"),
    ("a snap's variables",
     "SNAP=/snap/x/1 SNAP_NAME=x SNAP_REVISION=1 exec \"$KORVEL\"",
     "error while running Korvel desktop: the web engine's sandbox cannot start (SNAP, SNAP_NAME "
     "and SNAP_REVISION mark this as a snap, where the engine uses no bubblewrap); Korvel shows "
     "no web page unconfined"),
    ("no D-Bus proxy",
     "exec unshare --mount sh -c "
     "'mount --bind /dev/null /usr/bin/xdg-dbus-proxy && exec \"$0\"' \"$KORVEL\"",
     "error while running Korvel desktop: the web engine's sandbox cannot start: "
     "/usr/bin/xdg-dbus-proxy is missing (package xdg-dbus-proxy)"),
]


@pytest.mark.parametrize("name,script,message", CANNOT_CONFINE, ids=[c[0] for c in CANNOT_CONFINE])
def test_without_a_sandbox_the_program_stops(service, start_korvel, tmp_path, name, script,
                                             message):
    service.page("/", "<script>report('main', location.href)</script>")
    korvel = start_korvel(binary=wrapper(tmp_path, "korvel", script),
                          env_extra={"KORVEL": KORVEL_BIN, "HOME": str(plant_home(tmp_path))})
    assert korvel.wait() == 101, korvel.stderr()
    assert korvel.stderr().splitlines()[-1] == message, korvel.stderr()
    assert service.no_report("main", 1), "a page loaded unconfined"
