"""A program that runs all day: it keeps the login across restarts and keeps
the timers of its hidden pages on time."""
import subprocess

from conftest import close_window, wait_until, windows_titled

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

    second = start_korvel(env_extra=env)
    assert service.wait_report("cookies", timeout=60) == "login=kept"
    quit_by_closing_main(second)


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
