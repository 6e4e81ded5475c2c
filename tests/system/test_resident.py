"""A program that runs all day: it keeps the login across restarts and keeps
the timers of its hidden pages on time."""
import os
import subprocess

import pytest

from conftest import KORVEL_BIN, close_window, wait_until, windows_titled
from test_notifications import daemon_factory, notify_args  # noqa: F401 (a fixture)

COOKIE_PAGE = """<script>
  report('cookies', document.cookie);
  if (!document.cookie) {
    document.cookie = 'login=kept; max-age=86400; path=/';
    document.cookie = 'visit=this-run; path=/';
    report('set', document.cookie);
  }
</script>"""


def quit_by_closing_main(korvel):
    main = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))
    assert main, "no main window"
    close_window(main[0])
    assert korvel.wait(timeout=30) == 0


def test_a_persistent_cookie_outlives_a_restart_and_a_session_cookie_does_not(
        service, start_korvel, tmp_path):
    service.page("/", COOKIE_PAGE)
    data = tmp_path / "data"
    env = {"XDG_DATA_HOME": str(data)}
    first = start_korvel(env_extra=env)
    assert service.wait_report("cookies", timeout=60) == ""
    assert sorted(service.wait_report("set").split("; ")) == ["login=kept", "visit=this-run"]
    quit_by_closing_main(first)
    assert (data / "com.korvel.desktop" / "cookies.sqlite").is_file()
    assert "data directory" not in first.stderr()

    second = start_korvel(env_extra=env)
    assert service.wait_report("cookies", timeout=60) == "login=kept"
    quit_by_closing_main(second)


NOT_KEPT = "無法保存登入與網頁資料"


def on_a_file_system_of_its_own(tmp_path, options, fill):
    """A program that starts korvel with a tmpfs mounted (with `options`) as
    its XDG_DATA_HOME, in a mount namespace of its own; `fill` fills it up."""
    data = tmp_path / "data"
    data.mkdir()
    wrapper = tmp_path / "korvel-on-tmpfs"
    wrapper.write_text(f"""#!/bin/sh
exec unshare -m --propagation private sh -c '
  mount -t tmpfs -o {options} korvel-data "$0" || exit 99
  if {"true" if fill else "false"}; then head -c 1M /dev/zero > "$0/fill" 2>/dev/null; fi
  exec "$1"' "{data}" "{KORVEL_BIN}"
""")
    wrapper.chmod(0o755)
    return str(wrapper), data


@pytest.mark.skipif(os.geteuid() != 0, reason="mounts a file system (CI runs as root)")
@pytest.mark.parametrize("options, fill, why", [
    ("ro,size=1m", False, "Read-only file system"),
    ("size=256k", True, "No space left on device"),
])
def test_a_data_directory_that_cannot_be_written_is_told_and_the_program_runs(
        service, start_korvel, daemon_factory, tmp_path, options, fill, why):
    daemon = daemon_factory()
    binary, data = on_a_file_system_of_its_own(tmp_path, options, fill)
    service.page("/", COOKIE_PAGE + """<script>
      localStorage.setItem('board', '2330');
      call('plugin:window|theme').then((r) => report('answered', r.ok));
    </script>""")
    korvel = start_korvel(env_extra={"XDG_DATA_HOME": str(data)}, binary=binary)
    # The page runs as ever: it sets its login, stores, and is answered.
    assert service.wait_report("cookies", timeout=60) == ""
    assert service.wait_report("answered") is True
    directory = f"{data}/com.korvel.desktop"
    line = (f"korvel: warning: the data directory {directory} cannot be written ({why}): the "
            "login and the pages' storage are not kept after Korvel ends")
    assert korvel.stderr().splitlines().count(line) == 1, korvel.stderr()
    # The desktop is told once, naming the directory.
    [notice] = daemon.notified(1)
    assert (notify_args(notice)["summary"], notify_args(notice)["body"]) == (
        NOT_KEPT, f"{directory} 無法寫入：Korvel 結束後須重新登入，網頁的資料也不會保留。")
    assert wait_until(lambda: len(daemon.calls("Notify")) > 1, timeout=2) is False
    assert korvel.running()


def test_a_minimised_main_windows_timer_fires_every_second(service, start_korvel):
    service.page("/", """<script>
      const ticks = [];
      setInterval(() => ticks.push(performance.now()), 1000);
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState !== 'hidden') return;
        const from = ticks.length;
        // The engine starts to slow a hidden page's timers after some seconds.
        setTimeout(() => report('hidden-ticks', ticks.slice(from)), 20000);
      });
      report('ready', true);
    </script>""")
    korvel = start_korvel()
    service.wait_report("ready", timeout=60)
    main = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))
    subprocess.run(["xdotool", "windowminimize", str(main[0])], check=True)
    ticks = service.wait_report("hidden-ticks", timeout=60)
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    assert max(gaps) < 1500, gaps
    # The timeout of 20 s itself may be late by as much as the timers are.
    assert len(ticks) >= 18, ticks
