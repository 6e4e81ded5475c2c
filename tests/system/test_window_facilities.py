"""The built-in window, app, webview and path commands, called from real pages."""
import os
import subprocess

from conftest import SERVICE, wait_until, x11_windows, xprop

MINI_TITLE = "柯維爾 迷你看盤"


def visible_titled(title, pid):
    """The program's visible window with this exact title, or None. (xdotool's
    own name matching mixes up windows once a title is not ASCII.)"""
    for window in x11_windows(".", pid=pid, timeout=0):
        if f'_NET_WM_NAME(UTF8_STRING) = "{title}"' in xprop(window, "_NET_WM_NAME"):
            return window
    return None


def titled(title, pid):
    return wait_until(lambda: visible_titled(title, pid), timeout=30)


def net_wm_state(window):
    return xprop(window, "_NET_WM_STATE")


def test_answers_from_a_page_in_main(service, start_korvel):
    service.page("/", """<script>
      (async () => {
        const w = (cmd, args) => call('plugin:window|' + cmd, args);
        const out = {
          title: await w('title'),
          inner: await w('inner_size'),
          scale: await w('scale_factor'),
          labelled: await w('title', {label: 'main'}),
          missing: await w('title', {label: 'nowhere'}),
          closed: await w('close'),
          monitors: await w('available_monitors'),
          current: await w('current_monitor'),
          primary: await w('primary_monitor'),
          pointer: await w('cursor_position'),
          theme: await w('theme'),
          app: [await call('plugin:app|name'), await call('plugin:app|version'),
                await call('plugin:app|identifier'), await call('plugin:app|runtime_version'),
                await call('plugin:app|bundle_type'),
                await call('plugin:app|register_listener', {event: 'x'})],
          home: await call('plugin:path|resolve_directory', {directory: 21, path: 'a/../b'}),
          webviews: await call('plugin:webview|get_all_webviews'),
          mini: await call('open_mini_window'),
        };
        for (;;) {
          const all = await w('get_all_windows');
          if (all.ok && all.value.includes('mini')) { out.windows = all; break; }
          await new Promise(r => setTimeout(r, 100));
        }
        out.miniOnTop = await w('is_always_on_top', {label: 'mini'});
        out.mainOnTop = await w('is_always_on_top');
        report('answers', out);
      })();</script>""")
    service.page("/mini", "mini")
    korvel = start_korvel()
    got = service.wait_report("answers")

    assert got["title"] == {"ok": True, "value": "Korvel"}
    scale = got["scale"]["value"]
    assert scale >= 1
    assert got["inner"] == {"ok": True, "value": {"width": 1440 * scale, "height": 900 * scale}}
    assert got["labelled"] == got["title"]
    assert got["missing"] == {"ok": False, "error": "window not found"}
    assert got["closed"] == {"ok": False, "error": "Command plugin:window|close not allowed by ACL"}
    [screen] = got["monitors"]["value"]
    assert screen["size"] == {"width": 1920, "height": 1200} and screen["position"] == {"x": 0, "y": 0}
    assert set(screen) == {"name", "size", "position", "workArea", "scaleFactor"}
    assert got["current"] == {"ok": True, "value": screen}
    assert got["primary"] == {"ok": True, "value": screen}
    assert set(got["pointer"]["value"]) == {"x", "y"}
    assert got["theme"]["value"] in ("light", "dark")
    name, version, identifier, runtime, bundle, listener = got["app"]
    assert (name["value"], version["value"], identifier["value"]) == (
        "Korvel", "0.1.1", "com.korvel.desktop")
    assert runtime["ok"] and runtime["value"].count(".") == 2
    assert bundle == {"ok": True, "value": None}
    assert listener == {"ok": False, "error": "Command register_listener not found"}
    assert got["home"] == {"ok": True, "value": os.path.join(os.path.normpath(os.environ["HOME"]), "b")}
    assert got["webviews"] == {"ok": True, "value": [{"label": "main", "windowLabel": "main"}]}
    assert got["mini"] == {"ok": True, "value": None}
    assert got["windows"] == {"ok": True, "value": ["main", "mini"]}
    assert got["miniOnTop"] == {"ok": True, "value": True}
    assert got["mainOnTop"] == {"ok": True, "value": False}
    # The window manager was asked for it, too.
    mini = titled(MINI_TITLE, korvel.proc.pid)
    assert mini
    assert wait_until(lambda: "_NET_WM_STATE_ABOVE" in net_wm_state(mini), timeout=10)


def test_hide_and_show_main_from_mini(service, start_korvel):
    # The mini window drives it, so the page that hides is not the one that
    # has to wake up again.
    service.page("/", "<script>call('open_mini_window')</script>")
    service.page("/mini", """<script>
      (async () => {
        report('hidden', await call('plugin:window|hide', {label: 'main'}));
        report('visible', await call('plugin:window|is_visible', {label: 'main'}));
        while (!(await fetch('/proceed')).ok) await new Promise(r => setTimeout(r, 100));
        report('shown', await call('plugin:window|show', {label: 'main'}));
        report('visible', await call('plugin:window|is_visible', {label: 'main'}));
      })();</script>""")
    korvel = start_korvel()
    pid = korvel.proc.pid
    assert service.wait_report("hidden") == {"ok": True, "value": None}
    assert service.wait_report("visible") == {"ok": True, "value": False}
    assert wait_until(lambda: visible_titled("Korvel", pid) is None, timeout=10)
    service.page("/proceed", "")
    assert service.wait_report("shown") == {"ok": True, "value": None}
    assert service.wait_report("visible") == {"ok": True, "value": True}
    assert wait_until(lambda: visible_titled("Korvel", pid), timeout=10)


def test_double_click_on_a_drag_region_toggles_maximize(service, start_korvel):
    service.page("/", """
      <div data-drag-region style="position:fixed;left:0;top:0;width:100%;height:120px"></div>
      <script>
        addEventListener('unhandledrejection', e => report('refused', String(e.reason)));
        report('ready');
      </script>""")
    korvel = start_korvel()
    service.wait_report("ready")
    window = titled("Korvel", korvel.proc.pid)
    assert "_NET_WM_STATE_MAXIMIZED" not in net_wm_state(window)

    def double_click(x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", "--window", str(window), str(x), str(y),
                        "click", "--repeat", "2", "--delay", "60", "1"], check=True)

    double_click(300, 60)
    # The single press asks to drag the window, which the pages may not do.
    assert service.wait_report("refused") == \
        "Command plugin:window|start_dragging not allowed by ACL"
    assert wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in net_wm_state(window), timeout=10)
    assert "_NET_WM_STATE_MAXIMIZED_HORZ" in net_wm_state(window)
    # Elsewhere in the region, so the toolkit does not count a triple click.
    double_click(600, 90)
    assert wait_until(lambda: "_NET_WM_STATE_MAXIMIZED" not in net_wm_state(window), timeout=10)
    assert service.wait_report("refused") == \
        "Command plugin:window|start_dragging not allowed by ACL"


def test_created_window_may_not_call_window_commands(service, start_korvel):
    service.page("/", """<script>
      (async () => {
        const options = {label: 'extra', url: 'extra?from=main', title: 'Extra', width: 500,
                         height: 400, alwaysOnTop: true};
        report('created', await call('plugin:webview|create_webview_window', {options}));
        report('again', await call('plugin:webview|create_webview_window', {options}));
      })();</script>""")
    service.page("/extra", """<script>
      (async () => {
        report('extra', {
          href: location.href,
          label: window.__BRIDGE_INTERNALS__.metadata.currentWindow.label,
          show: await call('plugin:window|show'),
          mini: await call('open_mini_window'),
        });
      })();</script>""")
    service.page("/mini", "mini")
    korvel = start_korvel()
    assert service.wait_report("created") == {"ok": True, "value": None}
    assert service.wait_report("again") == {
        "ok": False, "error": "a window with label `extra` already exists"}
    got = service.wait_report("extra")
    assert got["href"] == SERVICE + "extra?from=main"
    assert got["label"] == "extra"
    assert got["show"] == {"ok": False, "error": "Command plugin:window|show not allowed by ACL"}
    assert got["mini"] == {"ok": True, "value": None}
    extra = titled("Extra", korvel.proc.pid)
    assert extra and "_NET_WM_STATE_ABOVE" in net_wm_state(extra)
    assert titled(MINI_TITLE, korvel.proc.pid)
