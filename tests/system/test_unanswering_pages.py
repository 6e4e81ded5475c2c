"""Pages that go quiet come back by themselves: one whose script never
yields is taken as hung once it has not answered for 30 s, one that only
computes for a few seconds is left alone, and one that grows without end is
ended at its web process's memory ceiling; each is loaded again like a
crashed one. One program start goes through all three, as they wait."""
import time

import pytest

from conftest import web_processes


GIB = 1 << 30
# The web process's ceiling (src/platform/gtk/gtk_application.cpp).
LIMIT = 2 * GIB
HUNG_AFTER = 30

NOT_ANSWERING = "korvel: the page of window `main` has not answered for 30 s; ending its web process"
HUNG = "korvel: the web process of window `main` hung; loading its page again"
OVER_LIMIT = ("korvel: the web process of window `main` went over its memory limit; "
              "loading its page again")


def resident(pid):
    """The process's resident memory in bytes, or 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def lines_about(errors, label):
    return [line for line in errors.splitlines() if f"window `{label}`" in line]


def told_of_the_hang(errors):
    """main's page hung; the mini window's page shared its web process or
    not. Where it did, the process hung for both, whichever window's
    heartbeat missed first has it ended and is told "hung", and the other
    is told only that its process ended. Answers whether the mini window's
    page ended too."""
    main, mini = lines_about(errors, "main"), lines_about(errors, "mini")
    if not mini:
        assert main == [NOT_ANSWERING, HUNG], errors
        return False
    told = {"main": main, "mini": mini}
    hung = [label for label, lines in told.items() if lines[0].startswith("korvel: the page of")]
    assert len(hung) == 1, errors
    other = "mini" if hung == ["main"] else "main"
    assert told[hung[0]] == [NOT_ANSWERING.replace("main", hung[0]), HUNG.replace("main", hung[0])]
    assert told[other] == [f"korvel: the web process of window `{other}` ended; loading its page again"]
    return True


@pytest.mark.waits
def test_hung_busy_and_growing_pages(service, start_korvel):
    service.page("/", "<script>report('up', performance.timeOrigin); obey();</script>")
    service.page("/mini", "<script>report('mini-up', performance.timeOrigin)</script>")
    korvel = start_korvel()
    first = service.wait_report("up", timeout=60)
    service.run("await call('open_mini_window', {})")
    first_mini = service.wait_report("mini-up", timeout=60)

    # Busy for 6 s: a long computation, not a hang.
    service.run("""
      const end = Date.now() + 6000;
      while (Date.now() < end) {}
      report('busy-done', performance.timeOrigin);
    """)
    assert service.wait_report("busy-done", timeout=30) == first
    # Any beat that waited on the computation has had its 30 s by now.
    time.sleep(HUNG_AFTER + 1)
    service.run("report('same-page', performance.timeOrigin)")
    assert service.wait_report("same-page") == first, "a busy page was loaded again"
    assert lines_about(korvel.stderr(), "main") == []

    # A script that never yields: the window is frozen until the program ends
    # the page's process and loads it again.
    service.run("setTimeout(() => { for (;;) {} }, 300); report('looping')")
    service.wait_report("looping")
    looping = time.monotonic()
    second = service.wait_report("up", timeout=60)
    took = time.monotonic() - looping
    print(f"\nthe looping page was back after {took:.1f} s")
    assert second > first
    assert took >= HUNG_AFTER - 1, f"taken as hung after {took:.1f} s"
    if told_of_the_hang(korvel.stderr()):
        assert service.wait_report("mini-up", timeout=60) > first_mini

    # 128 MiB a second, for ever: ended at the ceiling, before 3 GiB. (The
    # engine measures every 5 s: a slower leak goes less far past it.)
    told_before = len(lines_about(korvel.stderr(), "main"))
    before = set(web_processes(korvel.proc.pid))
    service.run("""
      const kept = [];
      setInterval(() => { const chunk = new Uint8Array(16 << 20); chunk.fill(7); kept.push(chunk); }, 125);
      report('growing');
    """)
    service.wait_report("growing")
    peak = {}
    deadline = time.monotonic() + 120
    while service.no_report("up", 0.2):
        for pid in web_processes(korvel.proc.pid):
            peak[pid] = max(peak.get(pid, 0), resident(pid))
        assert korvel.running()
        assert time.monotonic() < deadline, f"not ended; resident {peak}"
    grown = max(peak.values())
    print(f"\nthe growing page's web process was ended at {grown / (1 << 20):.0f} MiB resident")
    assert LIMIT * 0.9 < grown < 3 * GIB, grown
    assert [pid for pid, size in peak.items() if size == grown][0] in before
    errors = korvel.stderr()
    assert lines_about(errors, "main")[told_before:] == [OVER_LIMIT], errors
    assert korvel.running()
