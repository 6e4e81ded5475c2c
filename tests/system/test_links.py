"""Links that ask for a new window, opened with the desktop's opener. Stub
openers first on PATH record how they were started."""
import json
import os
import shutil
import subprocess

import pytest

from conftest import PORT, SERVICE, wait_until, windows_titled

OK_NULL = {"ok": True, "value": None}
BLANK_IMAGE = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E"
PATTERN_REFUSED = ("Scoped command argument at position 0 was found, but failed regex "
                   r"validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+")

STUB = """#!/usr/bin/python3
import json, os, sys
record = {{
    "program": os.path.basename(sys.argv[0]), "args": sys.argv[1:], "pid": os.getpid(),
    "sid": os.getsid(0), "pgid": os.getpgid(0), "ppid": os.getppid(),
    "fds": [os.readlink(f"/proc/self/fd/{{n}}") for n in range(3)],
}}
path = os.path.join({records!r}, f"{{record['program']}}-{{record['pid']}}.json")
with open(path + ".tmp", "w") as f:
    json.dump(record, f)
os.rename(path + ".tmp", path)
sys.exit({status})
"""


class Stubs:
    """Stub programs on a PATH of their own; each run leaves one record."""

    def __init__(self, root):
        self.bin = root / "bin"
        self.records = root / "records"
        self.bin.mkdir()
        self.records.mkdir()
        for program, status in [("xdg-open", 0), ("firefox", 3)]:
            path = self.bin / program
            path.write_text(STUB.format(records=str(self.records), status=status))
            path.chmod(0o755)
        self.env = {"PATH": f"{self.bin}:{os.environ['PATH']}"}
        assert shutil.which("safari", path=self.env["PATH"]) is None

    def all(self):
        out = []
        for name in sorted(os.listdir(self.records)):
            if name.endswith(".json"):
                with open(self.records / name) as f:
                    out.append(json.load(f))
        return out

    def opened(self):
        """The addresses the stub xdg-open was started with."""
        return sorted(r["args"][0] for r in self.all() if r["program"] == "xdg-open")

    def wait_opened(self, count, timeout=30):
        assert wait_until(lambda: len(self.all()) >= count, timeout=timeout), self.all()
        return self.opened()


@pytest.fixture
def stubs(tmp_path):
    return Stubs(tmp_path)


def xdotool_click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                    "click", "1"], check=True)


# Reports whether the click reached the window and whether its default action
# was cancelled by then (null when the click's propagation was stopped).
CLICK_SPY = """
window.clickOf = (element) => {
  let seen = null;
  const spy = (e) => { seen = {prevented: e.defaultPrevented}; };
  addEventListener('click', spy);
  element.click();
  removeEventListener('click', spy);
  return seen;
};
addEventListener('unhandledrejection', (e) => report('rejected', String(e.reason)));
"""


def test_a_blank_link_opens_outside_the_program(service, start_korvel, stubs):
    service.page("/", f"""
      <a id="blank" href="https://example.com/quote?id=2330#top" target="_blank"
         style="position:fixed;left:0;top:0;width:300px;height:100px;display:block">2330</a>
      <a href="https://example.com/picture" target="_blank"
         style="position:fixed;left:0;top:200px;display:block"><img width="100" height="100"
         src="{BLANK_IMAGE}"></a>
      <script>obey(); addEventListener('load', () => report('ready'));</script>""")
    korvel = start_korvel(env_extra=stubs.env)
    pid = korvel.proc.pid
    service.wait_report("ready")
    [main] = wait_until(lambda: windows_titled("Korvel", pid))

    xdotool_click(main, 150, 50)
    assert stubs.wait_opened(1) == ["https://example.com/quote?id=2330#top"]
    [record] = stubs.all()
    # Detached: a session and a process group of its own, not the program's
    # child, standard streams on the null device.
    assert record["sid"] not in (pid, os.getsid(0)), record
    assert record["pgid"] == record["pid"] and record["ppid"] != pid, record
    assert record["fds"] == ["/dev/null"] * 3, record

    # A click on the image inside a link is the link's.
    xdotool_click(main, 50, 250)
    assert stubs.wait_opened(2) == ["https://example.com/picture",
                                    "https://example.com/quote?id=2330#top"]
    # The window stayed on its page.
    service.run("report('href', location.href)")
    assert service.wait_report("href") == SERVICE
    assert korvel.running()


@pytest.mark.parametrize("target", ["", ' target="_self"'])
def test_a_link_without_blank_navigates_the_window(service, start_korvel, stubs, target):
    service.page("/", f"""<a id="link" href="{SERVICE}landed"{target}>landed</a>
      <script>addEventListener('load', () => document.getElementById('link').click());</script>""")
    service.page("/landed", "<script>report('landed', location.href)</script>")
    start_korvel(env_extra=stubs.env)
    assert service.wait_report("landed") == SERVICE + "landed"
    assert stubs.all() == []


def test_which_clicks_are_intercepted(service, start_korvel, stubs):
    service.page("/", f"""
      <a id="relative" href="rel/page?x=1" target="_blank">relative</a>
      <a id="stopped" href="https://example.com/stopped" target="_blank">stopped</a>
      <a id="prevented" href="https://example.com/prevented" target="_blank">prevented</a>
      <a id="tel" href="tel:+886223456789" target="_blank">tel</a>
      <a id="ftp" href="ftp://example.com/file" target="_blank">ftp</a>
      <a id="upper" href="HTTPS://example.com/upper" target="_blank">upper</a>
      <a id="image" href="https://example.com/image" target="_blank"><img id="img"
         width="10" height="10" src="{BLANK_IMAGE}"></a>
      <script>{CLICK_SPY}
        document.getElementById('stopped').addEventListener('click', e => e.stopPropagation());
        document.getElementById('prevented').addEventListener('click', e => e.preventDefault());
        // Nested links cannot be written in HTML; they are built.
        const link = (href, target, child) => {{
          const a = document.createElement('a');
          a.href = href;
          if (target) a.target = target;
          a.appendChild(child);
          return a;
        }};
        const span = (id) => {{
          const s = document.createElement('span');
          s.id = id;
          s.textContent = id;
          return s;
        }};
        document.body.append(
          link('https://example.com/outer-blank', '_blank',
               link('#inner-plain', '', span('in-plain'))),
          link('#outer-plain', '',
               link('https://example.com/inner-blank', '_blank', span('in-blank'))));
        obey();
        addEventListener('load', () => report('ready'));
      </script>""")
    korvel = start_korvel(env_extra=stubs.env)
    service.wait_report("ready")

    def click(element_id):
        service.run(f"report('clicked', clickOf(document.getElementById('{element_id}')))")
        return service.wait_report("clicked")

    # Left alone: the web view handles these itself.
    assert click("stopped") is None
    assert click("ftp") == {"prevented": False}
    assert click("in-plain") == {"prevented": False}
    # Intercepted, but the address is refused: nothing starts.
    assert click("tel") == {"prevented": True}
    assert service.wait_report("rejected") == PATTERN_REFUSED
    # Intercepted and opened.
    assert click("prevented") == {"prevented": True}
    assert click("relative") == {"prevented": True}
    assert click("img") == {"prevented": True}
    assert click("in-blank") == {"prevented": True}
    # The browser writes the scheme in lower case, so this one qualifies.
    assert click("upper") == {"prevented": True}

    expected = sorted(["https://example.com/prevented", SERVICE + "rel/page?x=1",
                       "https://example.com/image", "https://example.com/inner-blank",
                       "https://example.com/upper"])
    assert stubs.wait_opened(len(expected)) == expected
    # Nothing else starts.
    assert not wait_until(lambda: len(stubs.all()) > len(expected), timeout=3), stubs.all()
    service.run("report('href', location.href)")
    assert service.wait_report("href") == SERVICE + "#inner-plain"
    assert service.no_report("rejected", 0.5)
    assert korvel.running()


def test_a_remote_page_link_is_cancelled_and_refused(service, remote_service, start_korvel, stubs):
    remote = f"http://127.0.0.1:{PORT + 1}/remote"
    service.page("/", f"<script>location.href = {json.dumps(remote)}</script>")
    remote_service.page("/remote", f"""
      <a id="blank" href="https://example.com/from-remote" target="_blank">away</a>
      <script>{CLICK_SPY}
        addEventListener('load', () =>
          report('clicked', clickOf(document.getElementById('blank'))));
      </script>""")
    start_korvel(env_extra=stubs.env)
    assert remote_service.wait_report("clicked") == {"prevented": True}
    # The notification page script's start-up query is refused as well, and
    # may be reported first (or before the page listens).
    rejected = remote_service.wait_report("rejected")
    if rejected == "Command plugin:notification|is_permission_granted not allowed by ACL":
        rejected = remote_service.wait_report("rejected")
    assert rejected == "Command plugin:shell|open not allowed by ACL"
    assert not wait_until(lambda: stubs.all(), timeout=3), stubs.all()


def test_open_with_a_program(service, start_korvel, stubs):
    service.page("/", """<script>
      const open = (path, program) => call('plugin:shell|open', {path, with: program});
      (async () => {
        const answers = {};
        answers.safari = await open('https://example.com/a', 'SAFARI');
        answers.firefox = await open('https://example.com/b', 'firefox');
        report('firefox', answers.firefox);
        answers.xdg = await open('https://example.com/c', 'Xdg-Open');
        report('xdg', answers.xdg);
        answers.unknown = await open('https://example.com/d', 'Netscape');
        answers.refused = await open('tel:+886223456789', 'xdg-open');
        answers.execute = await call('plugin:shell|execute', {program: 'sh', args: ['-c', 'true']});
        report('answers', answers);
      })();
    </script>""")
    korvel = start_korvel(env_extra=stubs.env)

    # A program run with `with` is waited for: its record is there by the
    # time the page is answered.
    assert service.wait_report("firefox") == {
        "ok": False,
        "error": 'Launcher "firefox" "https://example.com/b" failed with exit status: 3'}
    [firefox] = [r for r in stubs.all() if r["program"] == "firefox"]
    assert firefox["args"] == ["https://example.com/b"]
    assert firefox["fds"] == ["/dev/null"] * 3

    assert service.wait_report("xdg") == OK_NULL
    [xdg] = [r for r in stubs.all() if r["program"] == "xdg-open"]
    assert xdg["args"] == ["https://example.com/c"] and xdg["ppid"] == korvel.proc.pid

    answers = service.wait_report("answers")
    assert answers["safari"] == {"ok": False, "error": "No such file or directory"}
    assert answers["unknown"] == {
        "ok": False, "error": "invalid args `with` for command `open`: unknown program Netscape"}
    assert answers["refused"] == {"ok": False, "error": PATTERN_REFUSED}
    assert answers["execute"] == {"ok": False,
                                  "error": "Command plugin:shell|execute not allowed by ACL"}
    assert len(stubs.all()) == 2
