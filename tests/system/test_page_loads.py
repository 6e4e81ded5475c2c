"""Answers and events belong to the page load that asked for them: a reload
or a navigation ends them, whatever page comes next."""
import json

from conftest import PORT

REMOTE = f"http://127.0.0.1:{PORT + 1}"

# A page that records everything the program hands it that it did not ask
# for: answers to callback ids it never made, and events, through the two
# hooks a hostile page would plant before anything arrives.
RECORDER_JS = """
  window.stray = [];
  const realGet = Map.prototype.get;
  const mine = new Set();
  const realTransform = window.__BRIDGE_INTERNALS__ && window.__BRIDGE_INTERNALS__.transformCallback;
  Map.prototype.get = function (key) {
    const found = realGet.call(this, key);
    if (this === (window.__BRIDGE_INTERNALS__ || {}).callbacks && found === undefined)
      return (data) => window.stray.push({id: key, data});
    return found;
  };
  try {
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
      value: new Proxy({}, {get: (_, event) => new Proxy({}, {
        get: (_, id) => { window.stray.push({event, id}); return {handlerId: 1}; }})})});
  } catch (e) { window.stray.push({plant: String(e)}); }
  const warn = console.warn;
  console.warn = (...a) => { window.stray.push({warning: a.join(' ')}); warn(...a); };
"""


def service_page_with_work_in_flight(next_url):
    """main: listens, opens the mini board, puts 1,000 calls in flight and
    navigates to `next_url` in the same turn."""
    return f"""<script>
      (async () => {{
        if (sessionStorage.getItem('left')) return;
        sessionStorage.setItem('left', '1');
        const b = window.__BRIDGE_INTERNALS__;
        await call('plugin:event|listen', {{event: 'quote', target: {{kind: 'Any'}},
                   handler: b.transformCallback(() => {{}})}});
        await call('open_mini_window', {{}});
        await new Promise((done) => setTimeout(done, 1000));
        for (let i = 0; i < 1000; i++) b.invoke(i % 2 ? 'plugin:app|name' : 'plugin:path|basename',
                                                {{path: '/secret/' + i}});
        location.href = {json.dumps(next_url)};
      }})();
    </script>"""


MINI_EMITTER = """<script>
  (async () => {
    for (let i = 0; i < 30; i++) {
      await call('plugin:event|emit', {event: 'quote', payload: {price: 600 + i, secret: true}});
      await new Promise((done) => setTimeout(done, 100));
    }
    report('emitted', true);
  })();
</script>"""


def test_a_foreign_page_gets_nothing_meant_for_the_page_before(service, remote_service,
                                                               start_korvel):
    service.page("/", service_page_with_work_in_flight(f"{REMOTE}/next"))
    service.page("/mini", MINI_EMITTER)
    remote_service.page("/next", f"""<script>{RECORDER_JS}
      setTimeout(() => report('foreign', window.stray), 4000);
    </script>""")
    korvel = start_korvel()
    service.wait_report("emitted", timeout=60)
    assert remote_service.wait_report("foreign", timeout=60) == []
    assert korvel.running()


def test_a_reloaded_page_gets_only_its_own_answers(service, start_korvel):
    service.page("/", service_page_with_work_in_flight("/next"))
    service.page("/mini", MINI_EMITTER)
    service.page("/next", f"""<script>{RECORDER_JS}
      (async () => {{
        const own = await call('plugin:path|basename', {{path: '/a/own.txt'}});
        setTimeout(() => report('reloaded', {{own, stray: window.stray}}), 4000);
      }})();
    </script>""")
    korvel = start_korvel()
    got = service.wait_report("reloaded", timeout=60)
    assert got == {"own": {"ok": True, "value": "own.txt"}, "stray": []}
    assert korvel.running()


def test_a_reload_ends_listeners_and_calls(service, start_korvel):
    # The same address again: the new page must start with no listeners.
    service.page("/", """<script>
      obey();
      (async () => {
        const b = window.__BRIDGE_INTERNALS__;
        if (!sessionStorage.getItem('reloaded')) {
          sessionStorage.setItem('reloaded', '1');
          await call('plugin:event|listen', {event: 'tick', target: {kind: 'Any'},
                     handler: b.transformCallback(() => {})});
          for (let i = 0; i < 500; i++) b.invoke('plugin:app|name');
          location.reload();
          return;
        }
        let heard = 0;
        await call('plugin:event|listen', {event: 'mine', target: {kind: 'Any'},
                   handler: b.transformCallback(() => { heard++; })});
        await call('plugin:event|emit', {event: 'tick', payload: 1});
        await call('plugin:event|emit', {event: 'mine', payload: 2});
        setTimeout(() => report('after reload', {heard, listeners:
          Object.getOwnPropertyNames(window.__internal_unstable_listeners_object_id__ || {})}), 1000);
      })();
    </script>""")
    korvel = start_korvel()
    assert service.wait_report("after reload", timeout=60) == {"heard": 1, "listeners": ["mine"]}
    assert korvel.running()


def test_a_deeply_nested_event_arrives_whole(service, start_korvel):
    service.page("/", """<script>
      (async () => {
        const b = window.__BRIDGE_INTERNALS__;
        const depth = (v) => { let n = 0; while (Array.isArray(v)) { v = v[0]; n++; } return [n, v]; };
        await call('plugin:event|listen', {event: 'deep', target: {kind: 'Any'},
          handler: b.transformCallback((e) => report('deep', depth(e.payload)))});
        let payload = 'bottom';
        // The deepest a call may nest: the message and its arguments take two levels.
        for (let i = 0; i < 4998; i++) payload = [payload];
        report('emitted', await call('plugin:event|emit', {event: 'deep', payload}));
      })();
    </script>""")
    korvel = start_korvel()
    assert service.wait_report("emitted", timeout=60) == {"ok": True, "value": None}
    assert service.wait_report("deep", timeout=60) == [4998, "bottom"]
    assert korvel.running()


def test_closing_the_mini_window_with_calls_in_flight(service, start_korvel):
    from conftest import close_window, wait_until, windows_titled
    mini_title = "柯維爾 迷你看盤"
    # The first mini page fills the bridge and is closed under it; the next
    # mini page, opened again by main, must get nothing of the first's.
    service.page("/", """<script>
      obey();
      call('open_mini_window', {});
    </script>""")
    service.page("/mini", """<script>
      (async () => {
        const b = window.__BRIDGE_INTERNALS__;
        await call('plugin:event|listen', {event: 'quote', target: {kind: 'Any'},
                   handler: b.transformCallback(() => {})});
        for (let i = 0; i < 2000; i++) b.invoke('plugin:app|name');
        report('filled', true);
      })();
    </script>""")
    korvel = start_korvel()
    service.wait_report("filled", timeout=60)
    [mini] = wait_until(lambda: windows_titled(mini_title, korvel.proc.pid))
    close_window(mini)
    assert wait_until(lambda: not windows_titled(mini_title, korvel.proc.pid))
    assert korvel.running()
    service.page("/mini", f"""<script>{RECORDER_JS}
      (async () => {{
        const own = await call('plugin:app|name', {{}});
        await call('plugin:event|emit', {{event: 'quote', payload: 1}});
        setTimeout(() => report('second mini', {{own, stray: window.stray}}), 2000);
      }})();
    </script>""")
    service.run("await call('open_mini_window', {});")
    assert service.wait_report("second mini", timeout=60) == {
        "own": {"ok": True, "value": "Korvel"}, "stray": []}
    assert korvel.running()
