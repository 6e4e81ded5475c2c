"""Windows that pages open are bounded: at most eight open at once, and one
memory bound for all pages together, however many web processes they run
in. A page that opens windows without end gets an error past the bound;
windows whose pages hold too much are ended, the largest first, and come
back like crashed ones."""
import os
import time

import pytest

from conftest import close_window, wait_until, web_processes, windows_titled
import proctree

MOST = 8
TOO_MANY = f"pages may have at most {MOST} windows of their own open at once; close one first"
MIB = 1 << 20
OVER_LIMIT = "korvel: the web process of window `{}` went over its memory limit; loading its page again"
# The line of the program's measure of all pages (2048 MiB together,
# src/platform/gtk/gtk_application.cpp).
ENDING = "more than the 2048 MiB all pages may use; ending the largest, of "

OPEN_LOOP = """
  const got = [];
  for (const label of %s)
    got.push(await call('plugin:webview|create_webview_window',
                        {options: {label, url: '/w?' + label, title: label}}));
  report('%s', got);
"""


def counts(pid):
    """(processes in the program's tree, descriptors the program holds)."""
    return len(proctree.tree(pid)), len(os.listdir(f"/proc/{pid}/fd"))


def settled(pid, seconds=3):
    """The counts once they have stayed the same for `seconds`."""
    last, since = None, time.monotonic()
    deadline = since + 60
    while time.monotonic() < deadline:
        now = counts(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return now
        time.sleep(0.25)
    raise AssertionError(f"the counts kept changing: {last}")


def test_a_page_that_opens_windows_in_a_loop_gets_eight(service, start_korvel):
    service.page("/", "<script>report('up', true); obey();</script>")
    service.page("/w", "<script>report('window', location.search.slice(1))</script>")
    korvel = start_korvel()
    pid = korvel.proc.pid
    service.wait_report("up", timeout=60)
    base = settled(pid)

    labels = [f"w{i}" for i in range(200)]
    service.run(OPEN_LOOP % (labels, "opened"))
    got = service.wait_report("opened", timeout=120)
    assert got[:MOST] == [{"ok": True, "value": None}] * MOST
    assert got[MOST:] == [{"ok": False, "error": TOO_MANY}] * (200 - MOST)
    assert sorted(service.wait_report("window", timeout=60) for _ in range(MOST)) == \
        sorted(labels[:MOST])
    assert len(web_processes(pid)) == MOST + 1  # the main window's and one per window
    full = settled(pid)
    print(f"\nprocesses, descriptors: {base} at start, {full} with {MOST} windows")
    processes, fds = full[0] - base[0], full[1] - base[1]
    # The 200 windows cost 1,229 descriptors: some six each.
    assert fds <= MOST * 12, full
    assert processes <= MOST * 8, full

    # A window the user closes gives its place back, once.
    close_window(wait_until(lambda: windows_titled("w3", pid))[0])
    assert wait_until(lambda: not windows_titled("w3", pid))
    service.run(OPEN_LOOP % (["again", "more"], "reopened"))
    assert service.wait_report("reopened") == [
        {"ok": True, "value": None}, {"ok": False, "error": TOO_MANY}]
    assert service.wait_report("window", timeout=60) == "again"

    # Refused calls cost nothing that stays.
    service.run(OPEN_LOOP % ([f"x{i}" for i in range(200)], "refused"))
    assert service.wait_report("refused", timeout=120) == \
        [{"ok": False, "error": TOO_MANY}] * 200
    after = settled(pid)
    print(f"after 200 refused: {after}")
    assert after[0] == full[0], (full, after)
    assert abs(after[1] - full[1]) <= 2, (full, after)
    assert len(web_processes(pid)) == MOST + 1
    assert korvel.running()


HOLD = 1126 * MIB  # 1.1 GiB

HOLD_PAGE = """<script>(async () => {
  const label = location.search.slice(1);
  report('loaded', label);
  // Only a window's first page holds: the page that comes back does not.
  if (await (await fetch('/hold-now?' + label)).text() !== 'yes') return;
  const kept = [];
  for (let i = 0; i < %d; i++) { const chunk = new Uint8Array(16 << 20); chunk.fill(7); kept.push(chunk); }
  window.kept = kept;
  report('held', label);
})();</script>""" % (HOLD // (16 * MIB))


@pytest.mark.waits
def test_three_windows_holding_1_1_gib_are_brought_under_the_bound(service, start_korvel):
    asked = set()

    def hold_now(handler):
        label = handler.path.split("?", 1)[1]
        body = b"no" if label in asked else b"yes"
        asked.add(label)
        handler.send_response(200)
        handler.send_header("Content-Type", "text/plain")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)

    service.routes["/hold-now"] = hold_now
    service.page("/", "<script>report('up', performance.timeOrigin); obey();</script>")
    service.page("/w", HOLD_PAGE)
    korvel = start_korvel()
    pid = korvel.proc.pid
    first = service.wait_report("up", timeout=60)
    labels = ["h0", "h1", "h2"]
    service.run(OPEN_LOOP % (labels, "opened"))
    assert service.wait_report("opened", timeout=60) == [{"ok": True, "value": None}] * 3
    told = time.monotonic()

    # The tree's memory, each page counted once (PSS), every half second.
    samples = []
    under_since = None
    while time.monotonic() - told < 60:
        pss = proctree.memory(pid)[1] * 1024
        samples.append((time.monotonic() - told, pss))
        under = pss < 2.3 * (1 << 30)
        if not under:
            under_since = None
        elif under_since is None:
            under_since = samples[-1][0]
        errors = korvel.stderr()
        ended = [label for label in labels if OVER_LIMIT.format(label) in errors]
        # Under the bound for three of the program's measures, and the
        # windows that were ended are back.
        if (len(ended) >= 2 and under_since is not None
                and samples[-1][0] - under_since >= 6):
            break
        assert korvel.running()
        time.sleep(0.5)
    print("\nthe tree's PSS (s, MiB): " +
          ", ".join(f"{t:.1f} {m / MIB:.0f}" for t, m in samples[::4]))
    peak = max(m for _, m in samples)
    print(f"peak {peak / MIB:.0f} MiB; under 2.3 GiB from {under_since:.1f} s on")
    assert under_since is not None and samples[-1][0] - under_since >= 6, samples
    assert under_since < 60

    errors = korvel.stderr()
    # 3.3 GiB in three windows: two of them go, the largest first.
    assert sorted(label for label in labels if OVER_LIMIT.format(label) in errors) == \
        sorted(ended) and len(ended) == 2, errors
    assert errors.count(ENDING) == 2, errors
    assert "window `main`" not in errors, errors
    # Each ended window loads its page again: a first load, then a second.
    back = [service.wait_report("loaded", timeout=30) for _ in range(len(labels) + len(ended))]
    assert sorted(back) == sorted(labels + ended)
    kept = set(labels) - set(ended)
    assert len(web_processes(pid)) == 4
    assert wait_until(lambda: windows_titled(next(iter(kept)), pid), timeout=10)

    # The program and its main page still answer.
    service.run("report('alive', performance.timeOrigin)")
    assert service.wait_report("alive", timeout=10) == first
    assert korvel.running()
