"""Page events end to end: pages in `main` and `mini` listening and sending
through "plugin:event|...", and the window system's own host:// events."""
import subprocess

from conftest import close_window, x11_windows

# listen(event, target, fn) registers fn and answers the event id;
# emitTo(target, event, payload) and emit(event, payload) send.
EVENTS_JS = """<script>
window.listen = (event, target, fn) => __BRIDGE_INTERNALS__.invoke('plugin:event|listen',
  {event, target, handler: __BRIDGE_INTERNALS__.transformCallback(fn)});
window.unlisten = (event, eventId) => {
  __BRIDGE_EVENT_INTERNALS__.unregisterListener(event, eventId);
  return __BRIDGE_INTERNALS__.invoke('plugin:event|unlisten', {event, eventId});
};
window.emit = (event, payload) => __BRIDGE_INTERNALS__.invoke('plugin:event|emit', {event, payload});
window.emitTo = (target, event, payload) =>
  __BRIDGE_INTERNALS__.invoke('plugin:event|emit_to', {target, event, payload});
</script>"""


def test_targets_between_main_and_mini(service, start_korvel):
    # main: once mini is ready, sends `quote` to four targets, then after mini
    # has unlistened its Window listener, once more.
    service.page("/", """<script>
      (async () => {
        await listen('mini-ready', {kind: 'Any'}, async () => {
          await emitTo({kind: 'Window', label: 'main'}, 'quote', 1);
          await emitTo({kind: 'AnyLabel', label: 'mini'}, 'quote', 2);
          await emitTo({kind: 'Webview', label: 'mini'}, 'quote', 3);
          await emit('quote', 4);
        });
        await listen('mini-unlistened', {kind: 'Any'}, () => emit('quote', 5));
        report('main-open', await call('open_mini_window', {}));
      })();</script>""", EVENTS_JS)
    # mini: an Any listener and a Window "mini" listener; reports what each
    # heard once a delivery is complete.
    service.page("/mini", """<script>
      (async () => {
        const heard = {any: [], window: [], ids: []};
        const done = () => setTimeout(() => report('heard', heard), 0);
        const anyId = await listen('quote', {kind: 'Any'}, (e) => {
          heard.any.push(e.payload);
          heard.ids.push([e.event, e.id]);
          if (e.payload === 4) done();
          if (e.payload === 5) done();
        });
        const windowId = await listen('quote', {kind: 'Window', label: 'mini'}, async (e) => {
          heard.window.push(e.payload);
          heard.ids.push([e.event, e.id]);
          if (e.payload === 4) {
            await unlisten('quote', windowId);
            await emit('mini-unlistened');
          }
        });
        heard.listened = [anyId, windowId];
        await emit('mini-ready');
      })();</script>""", EVENTS_JS)
    korvel = start_korvel()
    assert service.wait_report("main-open") == {"ok": True, "value": None}

    first = service.wait_report("heard")
    assert first["any"] == [1, 2, 3, 4]
    assert first["window"] == [2, 4]
    any_id, window_id = first["listened"]
    assert any_id != window_id
    assert {tuple(x) for x in first["ids"]} == {("quote", any_id), ("quote", window_id)}

    second = service.wait_report("heard")
    assert second["any"] == [1, 2, 3, 4, 5]
    assert second["window"] == [2, 4]
    assert korvel.running()


def test_event_commands_refuse_bad_names_and_targets(service, start_korvel):
    service.page("/", """<script>
      (async () => {
        report('errors', [
          await call('plugin:event|emit', {event: 'price alert'}),
          await call('plugin:event|listen', {event: 'x', target: {kind: 'Tray'}, handler: 1}),
          await call('plugin:event|emit_to', {target: {kind: 'Window'}, event: 'x'}),
        ]);
      })();</script>""")
    start_korvel()
    errors = [e.get("error") for e in service.wait_report("errors")]
    assert errors == [
        "invalid args `event` for command `emit`: Event name must include only alphanumeric "
        "characters, `-`, `/`, `:` and `_`.",
        "invalid args `target` for command `listen`: unknown variant `Tray`, expected one of "
        "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`",
        "invalid args `target` for command `emit_to`: missing field `label`",
    ]


def test_window_system_events_reach_the_pages(service, start_korvel):
    # main hears its own resizes and the life of the mini window, which it
    # opens once it has seen the size the test gives it.
    service.page("/", """<script>
      (async () => {
        let opened = false;
        await listen('host://resize', {kind: 'Window', label: 'main'}, async (e) => {
          report('resize', e.payload);
          if (!opened && e.payload.width === 1200 && e.payload.height === 800) {
            opened = true;
            report('mini-open', await call('open_mini_window', {}));
          }
        });
        for (const name of ['host://window-created', 'host://webview-created',
                            'host://close-requested', 'host://destroyed'])
          await listen(name, {kind: 'Any'}, (e) => report(name, e.payload));
        report('listening', null);
      })();</script>""", EVENTS_JS)
    service.page("/mini", "<script>report('mini-loaded', null)</script>")
    korvel = start_korvel()
    service.wait_report("listening")

    [main] = x11_windows("^Korvel$", pid=korvel.proc.pid)
    subprocess.run(["xdotool", "windowsize", str(main), "1200", "800"], check=True)
    assert service.wait_report("mini-open") == {"ok": True, "value": None}
    assert service.wait_report("host://window-created") == {"label": "mini"}
    assert service.wait_report("host://webview-created") == {"label": "mini"}

    service.wait_report("mini-loaded")
    # The program's other window. (xdotool's name matching mixes up windows
    # once a title is not ASCII.)
    [mini] = [w for w in x11_windows(".", pid=korvel.proc.pid, count=2) if w != main]
    close_window(mini)
    assert service.wait_report("host://close-requested") is None
    assert service.wait_report("host://destroyed") is None
    assert korvel.running()
