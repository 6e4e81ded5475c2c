"""Pages that attack the bridge: forged calls from frames and foreign pages,
malformed and oversized messages, floods. Nothing they send may end the
program, run a command or reach a page it was not meant for."""
import re

from conftest import PORT, _visible_windows, wait_until
from test_links import Stubs

REMOTE = f"http://127.0.0.1:{PORT + 1}"

# Posts forged calls straight to the message handler, as a page without the
# invoke key can: no key, a guessed key, and a real call's shape.
FORGE_JS = """
  const post = (m) => window.webkit.messageHandlers.korvel.postMessage(m);
  const shapes = (key) => [
    {cmd: 'plugin:shell|open', callback: 1, error: 2, payload: {path: 'https://example.com/forged'}},
    {__invokeKey: key, cmd: 'plugin:shell|open', callback: 1, error: 2,
     payload: {path: 'https://example.com/forged'}},
    {__invokeKey: key, cmd: 'plugin:event|emit', callback: 3, error: 4,
     payload: {event: 'quote', payload: 'forged'}},
    {__invokeKey: key, cmd: 'open_mini_window', callback: 5, error: 6, payload: {}},
  ];
  for (const key of ['', 'AAAAAAAAAAAAAAAAAAAA', '00000000000000000000'])
    for (const m of shapes(key)) post(JSON.stringify(m));
"""


def test_forged_calls_from_frames_run_nothing(service, remote_service, start_korvel, tmp_path):
    stubs = Stubs(tmp_path)
    frame = f"<!doctype html><script>{FORGE_JS}; parent.postMessage('forged', '*');</script>"
    service.routes["/frame"] = (frame.encode(), "text/html")
    remote_service.routes["/frame"] = (frame.encode(), "text/html")
    service.page("/", f"""
      <iframe src="/frame"></iframe><iframe src="{REMOTE}/frame"></iframe>
      <script>
        const heard = [];
        let frames = 0;
        call('plugin:event|listen', {{event: 'quote', target: {{kind: 'Any'}},
             handler: __BRIDGE_INTERNALS__.transformCallback((e) => heard.push(e.payload))}});
        addEventListener('message', (ev) => {{
          if (++frames < 2) return;
          setTimeout(async () => report('after', {{
            heard,
            callbacks: __BRIDGE_INTERNALS__.callbacks.size,
            alive: await call('plugin:app|name', {{}})}}), 1500);
        }});
      </script>""")
    korvel = start_korvel(env_extra=stubs.env)
    got = service.wait_report("after")
    assert got["heard"] == [], "a forged emit reached a listener"
    assert got["alive"] == {"ok": True, "value": "Korvel"}
    assert got["callbacks"] == 1, "only the page's own listener is left"
    assert stubs.all() == [], "a forged open started the opener"
    assert len([w for w in korvel.stderr().splitlines() if "wrong invoke key" in w]) >= 2
    assert len(_visible_windows(korvel.proc.pid)) == 1, "a forged call opened the mini window"


def test_a_foreign_top_level_page_runs_nothing(service, remote_service, start_korvel, tmp_path):
    stubs = Stubs(tmp_path)
    service.page("/", f"<script>location.href = '{REMOTE}/foreign';</script>")
    remote_service.page("/foreign", f"""<script>
      {FORGE_JS}
      (async () => report('foreign', [
        await call('plugin:shell|open', {{path: 'https://example.com/x'}}),
        await call('open_mini_window', {{}}),
      ]))();
    </script>""")
    korvel = start_korvel(env_extra=stubs.env)
    assert remote_service.wait_report("foreign") == [
        {"ok": False, "error": "Command plugin:shell|open not allowed by ACL"},
        {"ok": False, "error": "Command open_mini_window not allowed by ACL"}]
    assert not wait_until(lambda: stubs.all(), timeout=2), stubs.all()
    assert korvel.running()


def test_malformed_and_oversized_messages_leave_the_program_running(service, start_korvel):
    service.page("/", """<script>
      const b = window.__BRIDGE_INTERNALS__;
      const post = (m) => window.webkit.messageHandlers.korvel.postMessage(m);
      const nested = (n) => '['.repeat(n) + ']'.repeat(n);
      const seen = [];
      const err = b.transformCallback((e) => seen.push(e), false);
      // Without the key: dropped, whatever they hold.
      for (const m of ['1e999', '-1e400', '{"error":' + err + ',"payload":1e999}', nested(50000),
                       '{"a":"\\ud800"}', '{"cmd":[' + nested(20000) + ']}', 'x'.repeat(16 << 20)])
        post(m);
      (async () => {
        // With the key, through the transport: answered with what is wrong.
        b.postMessage({cmd: 7, callback: 1, error: err, payload: {}});
        b.postMessage({cmd: 'plugin:app|name', callback: 1, error: err, payload: {pad: 'x'.repeat(65 << 20)}});
        const big = await call('plugin:app|name', {pad: 'y'.repeat(16 << 20)});
        let deep = 1;
        for (let i = 0; i < 50000; i++) deep = [deep];
        const tooDeep = await call('plugin:event|emit', {event: 'deep', payload: deep});
        let deepest = 1;
        for (let i = 0; i < 5000; i++) deepest = [deepest];
        const overLimit = await call('plugin:event|emit', {event: 'deep', payload: deepest});
        setTimeout(async () => report('malformed', {
          seen, big, tooDeep, overLimit,
          after: await call('plugin:app|name', {})}), 1000);
      })();
    </script>""")
    korvel = start_korvel()
    got = service.wait_report("malformed", timeout=120)
    assert len(got["seen"]) == 2, got["seen"]
    assert got["seen"][0] == "malformed call: field `cmd` must be a string"
    assert re.fullmatch(r"malformed call: the message is \d+ bytes, more than the limit of "
                        r"67108864 bytes", got["seen"][1]), got["seen"][1]
    assert got["big"] == {"ok": True, "value": "Korvel"}
    # The engine may give up writing 50,000 levels before the bridge sees them.
    assert got["tooDeep"]["ok"] is False
    assert got["tooDeep"]["error"] in ("malformed call: nested deeper than 5000 levels",
                                       "Error: JSON.stringify cannot serialize cyclic structures.",
                                       "RangeError: Maximum call stack size exceeded.") or \
        got["tooDeep"]["error"].startswith("Error: "), got["tooDeep"]
    assert got["overLimit"] == {"ok": False,
                                "error": "malformed call: nested deeper than 5000 levels"}
    assert got["after"] == {"ok": True, "value": "Korvel"}
    assert korvel.running()


def test_deep_payloads_reach_a_listening_page(service, start_korvel):
    # As deep as the bridge accepts (the call and its arguments take two of
    # the 5,000 levels), and one level past it.
    service.page("/", """<script>
      const b = window.__BRIDGE_INTERNALS__;
      const depth = (v) => { let d = 0; while (Array.isArray(v)) { v = v[0]; d++; } return [d, v]; };
      const nested = (n) => { let v = 1; for (let i = 0; i < n; i++) v = [v]; return v; };
      const heard = [];
      (async () => {
        await call('plugin:event|listen', {event: 'deep', target: {kind: 'Any'},
                   handler: b.transformCallback((e) => heard.push(depth(e.payload)))});
        const sent = [];
        for (const n of [4000, 4998, 5000])
          sent.push(await call('plugin:event|emit', {event: 'deep', payload: nested(n)}));
        setTimeout(async () => report('deep', {sent, heard, after: await call('plugin:app|name', {})}),
                   1000);
      })();
    </script>""")
    korvel = start_korvel()
    got = service.wait_report("deep", timeout=120)
    assert got["sent"] == [{"ok": True, "value": None}, {"ok": True, "value": None},
                           {"ok": False, "error": "malformed call: nested deeper than 5000 levels"}]
    assert got["heard"] == [[4000, 1], [4998, 1]]
    assert got["after"] == {"ok": True, "value": "Korvel"}
    assert korvel.running()


def test_ten_thousand_calls_in_flight_are_each_answered_once(service, start_korvel):
    service.page("/", """<script>
      (async () => {
        const b = window.__BRIDGE_INTERNALS__;
        let settled = 0, twice = 0;
        const calls = [];
        for (let i = 0; i < 10000; i++) {
          let done = false;
          const once = () => { if (done) twice++; done = true; settled++; };
          calls.push(b.invoke(i % 2 ? 'plugin:app|name' : 'plugin:nope|x').then(once, once));
        }
        await Promise.all(calls);
        setTimeout(() => report('flight', {settled, twice, left: b.callbacks.size}), 500);
      })();
    </script>""")
    korvel = start_korvel()
    assert service.wait_report("flight", timeout=120) == {"settled": 10000, "twice": 0, "left": 0}
    assert korvel.running()


def test_a_flood_of_forged_messages_writes_a_bounded_log(service, start_korvel):
    service.page("/", """<script>
      const post = (m) => window.webkit.messageHandlers.korvel.postMessage(m);
      for (let i = 0; i < 10000; i++)
        post(JSON.stringify({__invokeKey: 'guess' + i, cmd: 'x', callback: 1, error: 2, payload: {}}));
      setTimeout(async () => report('flooded', await call('plugin:app|name', {})), 2500);
    </script>""")
    korvel = start_korvel()
    assert service.wait_report("flooded", timeout=60) == {"ok": True, "value": "Korvel"}

    def counts():
        lines = korvel.stderr().splitlines()
        wrong = [l for l in lines if "wrong invoke key" in l]
        dropped = sum(int(m.group(1)) for l in lines
                      if (m := re.match(r"korvel: (\d+) more such lines? dropped", l)))
        return len(wrong), dropped

    # Every forged message is either written or counted, once its window is over.
    assert wait_until(lambda: sum(counts()) == 10000, timeout=60), counts()
    written, _ = counts()
    # At most 10 lines a second, and the flood is over within seconds.
    assert 1 <= written <= 100, written


# Every kind of value a page can hand the message handler. The engine answers
# each post that it can carry with the program's reply; what it cannot carry
# (symbols, functions) never reaches the program: the engine refuses it in the
# page or leaves its promise unsettled.
POST_EVERY_KIND_JS = """
  const post = (m) => window.webkit.messageHandlers.korvel.postMessage(m);
  const kinds = {
    integer: 42, negativeZero: -0, fraction: 3.5, nan: NaN, infinity: -Infinity,
    true: true, false: false, null: null, undefined: undefined,
    emptyObject: {}, callShapedObject: {cmd: 'plugin:app|name', callback: 1, error: 2, payload: {}},
    emptyArray: [], numbers: [1, 2], nullAndUndefined: [null, undefined], boolAndText: [true, 'x'],
    textAndNumber: ['{}', 7], objects: [{}, []], textAndObject: ['{"cmd":"x"}', {}],
    uint8Array: new Uint8Array([1, 2, 3]), float64Array: new Float64Array(4),
    arrayBuffer: new ArrayBuffer(8), dataView: new DataView(new ArrayBuffer(4)),
    date: new Date(0), invalidDate: new Date(NaN), regexp: /x/g,
    map: new Map([[1, 2]]), set: new Set([1]), error: new Error('x'), boxedText: new String('{}'),
    bigint: 12345678901234567890n,
    // Four million holes would cost a reader that walks them; the engine's
    // own copy of the list holds the page's thread for seconds, and more
    // would let Korvel take the page as hung (30 s), here and in its frame.
    longSparseArray: new Array(1 << 22), longNumbers: Array.from({length: 1 << 18}, (_, i) => i),
    longTexts: new Array(1 << 18).fill('x'),
    deepArrays: Array.from({length: 1000}).reduce((inner) => [inner], []),
    symbol: Symbol('x'), function: () => 1,
  };
  const unsettled = {};
  const patience = (kind) => ['symbol', 'function'].includes(kind) ? 3000 : 60000;
  (async () => {
    const outcome = {};
    for (const [kind, value] of Object.entries(kinds)) {
      try {
        const answer = await Promise.race([
          post(value), new Promise((done) => setTimeout(() => done(unsettled), patience(kind)))]);
        outcome[kind] = answer === unsettled ? 'unsettled'
          : answer === undefined ? 'answered' : 'answered ' + String(answer);
      } catch (e) {
        outcome[kind] = 'refused ' + e.name;
      }
    }
    report('posted', outcome);
  })();
"""
UNCARRIED = {"symbol", "function"}


def test_every_kind_of_posted_value_leaves_the_program_running(service, remote_service,
                                                               start_korvel):
    frame = f"<script>{POST_EVERY_KIND_JS}</script>"
    remote_service.page("/frame", frame)
    service.page("/", f"""<iframe src="{REMOTE}/frame"></iframe><script>
      {POST_EVERY_KIND_JS}
      obey();
    </script>""")
    korvel = start_korvel()
    for origin in (service, remote_service):
        outcome = origin.wait_report("posted", timeout=120)
        assert {k: v for k, v in outcome.items() if v != "answered"} == {
            kind: "unsettled" for kind in UNCARRIED}, outcome
    service.run("report('after', await call('plugin:app|name', {}))")
    assert service.wait_report("after") == {"ok": True, "value": "Korvel"}
    assert korvel.running()
    assert "runtime error" not in korvel.stderr()
