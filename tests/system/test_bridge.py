"""The page command bridge end to end: real pages in the real web view."""
import json
import re

import pytest

from conftest import PORT

# Each case: command, arguments, expected answer (ok, value-or-error).
CASES = [
    ("plugin:notification|is_permission_granted", {}, (True, True)),
    ("plugin:notification|request_permission", {}, (True, "granted")),
    ("plugin:notification|permission_state", {}, (False, "Command permission_state not found")),
    ("plugin:window", {}, (False, "Command plugin:window not allowed by ACL")),
    ("plugin:nothing|here", {}, (False, "Command plugin:nothing|here not allowed by ACL")),
    ("plugin:shell|execute", {}, (False, "Command plugin:shell|execute not allowed by ACL")),
    ("plugin:webview|print", {}, (False, "Command plugin:webview|print not allowed by ACL")),
    ("plugin:window|Show", {}, (False, "Command plugin:window|Show not allowed by ACL")),
    ("plugin:window|show ", {}, (False, "Command plugin:window|show  not allowed by ACL")),
    ("no_such_command", {}, (False, "Command no_such_command not found")),
    ("plugin:notification|notify", {},
     (False, "command notify missing required key options")),
    ("plugin:notification|notify", {"options": {"title": 5}},
     (False, None)),  # argument error, checked by prefix below
]


def run_cases(service, start_korvel, path="/"):
    script = "const cases = %s;\n" % json.dumps([[c, a] for c, a, _ in CASES])
    script += """
      (async () => {
        const out = [];
        for (const [cmd, args] of cases) out.push(await call(cmd, args));
        report('results', out);
      })();"""
    service.page(path, f"<script>{script}</script>")
    korvel = start_korvel()
    return korvel, service.wait_report("results")


@pytest.mark.wayland
@pytest.mark.gnome
def test_local_page_answers_and_texts(service, start_korvel):
    korvel, results = run_cases(service, start_korvel)
    for (cmd, _, (ok, want)), got in zip(CASES, results):
        assert got["ok"] == ok, (cmd, got)
        if want is not None:
            assert got.get("value" if ok else "error") == want, (cmd, got)
    notify_error = results[-1]["error"]
    assert notify_error.startswith("invalid args `options` for command `notify`: "), notify_error
    assert korvel.running()


def test_remote_page_is_refused_everything(service, remote_service, start_korvel):
    remote = f"http://127.0.0.1:{PORT + 1}/remote"
    service.page("/", f"<script>location.href = {json.dumps(remote)}</script>")
    remote_service.page("/remote", """<script>
      (async () => {
        report('remote', {
          href: location.href,
          host: typeof window.__BRIDGE_INTERNALS__,
          label: window.__BRIDGE_INTERNALS__.metadata.currentWindow.label,
          answers: [await call('plugin:notification|is_permission_granted', {}),
                    await call('plugin:shell|open', {path: 'https://example.com/x'}),
                    await call('open_mini_window', {}),
                    await call('plugin:__BRIDGE_CHANNEL__|fetch', {id: 12345})]});
      })();</script>""")
    start_korvel()
    got = remote_service.wait_report("remote")
    assert got["href"] == remote
    assert got["host"] == "object" and got["label"] == "main"
    errors = [a.get("error") for a in got["answers"]]
    assert errors[:3] == [
        "Command plugin:notification|is_permission_granted not allowed by ACL",
        "Command plugin:shell|open not allowed by ACL",
        "Command open_mini_window not allowed by ACL",
    ]
    # The reserved channel fetch is not governed by the table: it reaches the
    # channel store, which holds nothing for this page.
    assert errors[3] == "data not found"


def test_page_globals(service, start_korvel):
    service.routes["/frame"] = (b"""<!doctype html><script>
      parent.postMessage({bridge: typeof window.__BRIDGE_INTERNALS__,
                          marker: typeof window.isDesktopHost}, '*');</script>""",
                                "text/html")
    service.page("/", """<iframe src="/frame"></iframe><script>
      const b = window.__BRIDGE_INTERNALS__;
      const before = window.isDesktopHost;
      try { window.isDesktopHost = false; } catch (e) {}
      try { delete window.isDesktopHost; } catch (e) {}
      let replaced = 'kept';
      try { b.invoke = () => 0; } catch (e) {}
      try { Object.defineProperty(b, 'invoke', {value: 1}); replaced = 'replaced'; } catch (e) {}
      let patternFrozen = Object.isFrozen(b.__BRIDGE_PATTERN__);
      addEventListener('message', (ev) => report('globals', {
        frame: ev.data, before, after: window.isDesktopHost, replaced,
        invokeIsFunction: typeof b.invoke === 'function', patternFrozen,
        pattern: b.__BRIDGE_PATTERN__.pattern,
        metadata: b.metadata, path: b.plugins.path,
        asset: b.convertFileSrc('/tmp/a b.png')}));
    </script>""")
    start_korvel()
    got = service.wait_report("globals")
    assert got["frame"] == {"bridge": "undefined", "marker": "undefined"}
    assert got["before"] is True and got["after"] is True
    assert got["replaced"] == "kept" and got["invokeIsFunction"]
    assert got["patternFrozen"] and got["pattern"] == "brownfield"
    assert got["metadata"] == {"currentWindow": {"label": "main"},
                               "currentWebview": {"label": "main"}}
    assert got["path"] == {"sep": "/", "delimiter": ":"}
    assert got["asset"] == "asset://localhost/%2Ftmp%2Fa%20b.png"


def test_forged_key_gets_no_answer_and_one_line(service, start_korvel):
    service.page("/", """<script>
      const b = window.__BRIDGE_INTERNALS__;
      let answered = false;
      const cb = b.transformCallback(() => { answered = true; }, true);
      const err = b.transformCallback(() => { answered = true; }, true);
      window.webkit.messageHandlers.korvel.postMessage(JSON.stringify({
        __invokeKey: 'AAAAAAAAAAAAAAAAAAAA', cmd: 'plugin:notification|is_permission_granted',
        callback: cb, error: err, payload: {}}));
      setTimeout(async () => report('forged', {
        answered, after: await call('plugin:notification|request_permission', {})}), 1500);
    </script>""")
    korvel = start_korvel()
    got = service.wait_report("forged")
    assert got["answered"] is False
    assert got["after"] == {"ok": True, "value": "granted"}
    lines = [l for l in korvel.stderr().splitlines() if "invoke key" in l]
    assert len(lines) == 1, korvel.stderr()
    assert "main" in lines[0]
    assert "AAAAAAAAAAAAAAAAAAAA" not in lines[0]
    # No key-shaped token of any kind is printed.
    assert not re.search(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", lines[0]), lines[0]


def test_malformed_messages_are_answered_or_dropped(service, start_korvel):
    service.page("/", """<script>
      const b = window.__BRIDGE_INTERNALS__;
      const post = (m) => window.webkit.messageHandlers.korvel.postMessage(m);
      const seen = [];
      const err = b.transformCallback((e) => seen.push(e), false);
      post('not json at all');
      post(JSON.stringify({error: err}));
      post(JSON.stringify({cmd: 5, callback: 1, error: err}));
      post(JSON.stringify({cmd: 'x', callback: 4294967296, error: err}));
      post(42);
      post({cmd: 'an object, not text'});
      post(['[', new ArrayBuffer(4)]);
      post('x'.repeat(8 * 1024 * 1024));
      setTimeout(async () => report('malformed', {
        seen, after: await call('plugin:notification|is_permission_granted', {})}), 1500);
    </script>""")
    korvel = start_korvel()
    got = service.wait_report("malformed")
    assert got["after"] == {"ok": True, "value": True}
    # Messages without a right key are dropped; none crashed the program.
    assert korvel.running()


def test_raw_bytes_and_unknown_callback_warning(service, start_korvel):
    service.page("/", """<script>
      const b = window.__BRIDGE_INTERNALS__;
      const warnings = [];
      const warn = console.warn;
      console.warn = (...a) => { warnings.push(a.join(' ')); warn(...a); };
      b.runCallback(123456, {late: true});
      (async () => report('raw', {
        warnings,
        bytes: await call('plugin:notification|notify', new Uint8Array([1, 2, 3])),
      }))();
    </script>""")
    start_korvel()
    got = service.wait_report("raw")
    assert any("123456" in w for w in got["warnings"]), got["warnings"]
    # A raw body has no `options` member.
    assert got["bytes"] == {"ok": False,
                            "error": "command notify missing required key options"}
