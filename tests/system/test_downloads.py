"""Files pages hand over, with the real engine: the service's pages save into
the user's download folder under a safe, new name, whole or not at all, and
the user is told; a page of another site never writes on its own."""
import os
import socket
import subprocess
import time

import pytest

from conftest import PORT, wait_until, windows_titled
from test_notifications import daemon_factory, notify_args  # noqa: F401 (a fixture)

SAVED = "下載完成"
FAILED = "下載失敗"
DIALOG = "儲存其他網站的檔案"

# save(name, text) downloads a Blob through a[download], as pages export data.
SAVE_JS = """<script>
window.save = (name, text) => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type: 'text/csv'}));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
};
</script>"""


@pytest.fixture
def home(tmp_path):
    """A home of the test's own whose user-dirs.dirs names the download folder."""
    home = tmp_path / "home"
    config = home / ".config"
    config.mkdir(parents=True)
    (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/我的下載"\n')
    folder = home / "我的下載"
    folder.mkdir()
    return {"HOME": str(home), "XDG_CONFIG_HOME": str(config)}, folder


def entries(folder):
    return sorted(os.listdir(folder))


def contents(folder):
    out = {}
    for name in entries(folder):
        with open(folder / name, "rb") as f:
            out[name] = f.read()
    return out


def told(daemon):
    return [(notify_args(c)["summary"], notify_args(c)["body"]) for c in daemon.calls("Notify")]


def test_the_services_pages_save_into_the_download_folder(service, start_korvel, daemon_factory,
                                                         home):
    env, folder = home
    daemon = daemon_factory()
    service.routes["/files/report.bin"] = (bytes(range(256)) * 64, "application/octet-stream")
    service.page("/", "<script>obey(); report('ready')</script>", SAVE_JS)
    korvel = start_korvel(env_extra=env)
    service.wait_report("ready")

    def saves(script, files, notes):
        service.run(script)
        assert wait_until(lambda: entries(folder) == sorted(files), timeout=30), entries(folder)
        assert wait_until(lambda: len(told(daemon)) >= len(notes), timeout=30), told(daemon)
        assert told(daemon) == notes

    # The same name twice: the first file stays as it was.
    saves("save('alerts.csv', 'first')", ["alerts.csv"], [(SAVED, "alerts.csv")])
    saves("save('alerts.csv', 'second')", ["alerts.csv", "alerts (1).csv"],
          [(SAVED, "alerts.csv"), (SAVED, "alerts (1).csv")])
    assert contents(folder) == {"alerts.csv": b"first", "alerts (1).csv": b"second"}

    # Names that would leave the folder, hide, or not fit, as the engine
    # hands them over (it drops a path, turns control characters into "_" and
    # adds an extension for the Blob's type where a name has none; a name
    # with a line break it does not download at all). One at a time: a
    # download link clicked while the last click's navigation is still being
    # decided cancels it in the engine.
    unsafe = {
        "../x.csv": "x.csv",
        ".hidden": "hidden.csv",
        "..": "下載",
        "bell\u0007tab\t.txt": "bell_tab_.txt",
        "evil\u202Etxt.exe": "evil_txt.exe",
        "a:b*c.txt": "a_b_c.txt",
        "台" * 133 + ".csv": "台" * 83 + ".csv",
    }
    expected = set(entries(folder))
    for name, safe in unsafe.items():
        expected.add(safe)
        service.run(f"save({name!r}, 'x')")
        assert wait_until(lambda: set(entries(folder)) == expected, timeout=30), \
            (set(entries(folder)) ^ expected, korvel.stderr())
    for name in unsafe.values():
        assert len(name.encode()) <= 255 and contents(folder)[name] == b"x"
    assert wait_until(lambda: len(told(daemon)) == 2 + len(unsafe), timeout=30)
    assert sorted(told(daemon)[2:]) == sorted((SAVED, n) for n in unsafe.values())

    # Last, as the navigation ends the page's polling: a response the engine
    # cannot show, reached by the main frame.
    files = entries(folder)
    saves("location.href = '/files/report.bin'", files + ["report.bin"],
          told(daemon) + [(SAVED, "report.bin")])
    assert contents(folder)["report.bin"] == bytes(range(256)) * 64


def test_a_downloads_notice_comes_after_the_alerts_kept_before_it(service, start_korvel,
                                                                  daemon_factory, home):
    env, folder = home
    service.page("/", "<script>obey(); report('ready')</script>", SAVE_JS)
    korvel = start_korvel(env_extra=env)
    service.wait_report("ready")
    # No notification service yet: the alerts are kept, then the notice.
    service.run("""
      for (const title of ['2330 到價', '2317 到價'])
        await call('plugin:notification|notify', {options: {title}});
      report('raised');""")
    service.wait_report("raised")
    service.run("save('alerts.csv', 'kept')")
    assert wait_until(lambda: entries(folder) == ["alerts.csv"], timeout=30), entries(folder)
    time.sleep(1)  # its notice is handed over as it is saved
    daemon = daemon_factory()
    assert wait_until(lambda: len(told(daemon)) >= 3, timeout=30), told(daemon)
    assert told(daemon) == [("2330 到價", ""), ("2317 到價", ""), (SAVED, "alerts.csv")]
    assert korvel.running()


def test_a_failed_download_leaves_nothing_and_is_told(service, start_korvel, daemon_factory,
                                                      tmp_path):
    # No user-dirs.dirs: the folder is ~/Downloads, made when first needed,
    # never the home folder itself.
    home = tmp_path / "home"
    home.mkdir()
    folder = home / "Downloads"
    daemon = daemon_factory()

    def cut_short(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", str(1 << 20))
        handler.end_headers()
        handler.wfile.write(b"x" * 65536)
        handler.wfile.flush()
        time.sleep(0.5)
        handler.connection.shutdown(socket.SHUT_RDWR)
        handler.close_connection = True

    service.routes["/files/quotes.csv"] = cut_short
    service.page("/", """<script>obey(); report('ready')</script>
      <a id="broken" href="/files/quotes.csv" download>quotes</a>""", SAVE_JS)
    start_korvel(env_extra={"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config")})
    service.wait_report("ready")
    service.run("save('kept.txt', 'whole')")
    assert wait_until(lambda: folder.is_dir() and entries(folder) == ["kept.txt"], timeout=30)

    service.run("document.getElementById('broken').click()")
    assert wait_until(lambda: (FAILED, "quotes.csv") in told(daemon), timeout=30), told(daemon)
    # Nothing that looks whole, and nothing hidden left behind.
    assert entries(folder) == ["kept.txt"]
    assert not [p for p in home.rglob("quotes*")]
    assert told(daemon) == [(SAVED, "kept.txt"), (FAILED, "quotes.csv")]


def press(window, key):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "--clearmodifiers",
                    key], check=True, capture_output=True)


def test_another_sites_page_never_writes_on_its_own(service, remote_service, start_korvel,
                                                    daemon_factory, home):
    env, folder = home
    daemon = daemon_factory()
    service.page("/", f"<script>location.href = 'http://127.0.0.1:{PORT + 1}/'</script>")
    # Another site's page downloads as it loads, without a click.
    remote_service.page("/", "<script>save('dropped.txt', 'dropped'); obey()</script>", SAVE_JS)
    korvel = start_korvel(env_extra=env)

    # The user is asked; until then nothing is written.
    [dialog] = wait_until(lambda: windows_titled(DIALOG, korvel.proc.pid), timeout=30)
    assert entries(folder) == []
    press(dialog, "Escape")
    assert wait_until(lambda: not windows_titled(DIALOG, korvel.proc.pid), timeout=30)

    # Declined, the page asks no more until it is loaded again.
    remote_service.run("save('dropped.txt', 'again')")
    refused = "korvel: refused a download: the user declined this page's last download"
    assert wait_until(lambda: refused in korvel.stderr(), timeout=30), korvel.stderr()
    assert not windows_titled(DIALOG, korvel.proc.pid)

    # A new load may ask again, and what the user saves is saved and told.
    remote_service.page("/", "<script>obey(); report('again')</script>", SAVE_JS)
    remote_service.run("location.reload()")
    remote_service.wait_report("again")
    remote_service.run("save('wanted.txt', 'wanted')")
    [dialog] = wait_until(lambda: windows_titled(DIALOG, korvel.proc.pid), timeout=30)
    press(dialog, "Return")
    assert wait_until(lambda: entries(folder) == ["wanted.txt"], timeout=30), entries(folder)
    assert contents(folder) == {"wanted.txt": b"wanted"}
    assert wait_until(lambda: told(daemon), timeout=30)
    assert told(daemon) == [(SAVED, "wanted.txt")]


def test_another_sites_save_dialog_opens_in_a_download_folder_not_made_yet(
        service, remote_service, start_korvel, daemon_factory, tmp_path):
    # The folder user-dirs.dirs names does not exist yet; a dialog given it
    # would open in the home folder, and Return would save there.
    home = tmp_path / "home"
    config = home / ".config"
    config.mkdir(parents=True)
    (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/新的下載"\n')
    folder = home / "新的下載"
    daemon = daemon_factory()
    service.page("/", f"<script>location.href = 'http://127.0.0.1:{PORT + 1}/'</script>")
    remote_service.page("/", "<script>save('statement.txt', 'mine')</script>", SAVE_JS)
    korvel = start_korvel(env_extra={"HOME": str(home), "XDG_CONFIG_HOME": str(config)})

    [dialog] = wait_until(lambda: windows_titled(DIALOG, korvel.proc.pid), timeout=30)
    assert folder.is_dir() and entries(folder) == []
    # Return takes the proposed name in the folder the dialog shows.
    press(dialog, "Return")
    assert wait_until(lambda: told(daemon), timeout=30)
    assert told(daemon) == [(SAVED, "statement.txt")]
    assert contents(folder) == {"statement.txt": b"mine"}
    assert not (home / "statement.txt").exists()
