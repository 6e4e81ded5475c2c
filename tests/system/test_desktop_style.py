"""The desktop's light or dark style, as GNOME (and KDE) publish it today:
through the real settings portal (xdg-desktop-portal with its GTK backend)
on the test's bus, GNOME's setting changed with gsettings. The windows,
plugin:window|theme, host://theme-changed and the pages'
prefers-color-scheme all follow it, with GTK's own settings where the portal
states no preference. Runs on X11 and under GNOME's compositor."""
import os
import time

import pytest

from conftest import wait_until, windows_titled
from test_events import EVENTS_JS

pytestmark = pytest.mark.gnome

ON_X11 = os.environ.get("GDK_BACKEND") != "wayland"

# Each page reports its style when it loads and every theme-changed event
# its own window hears, with what the page's media query says by then.
STYLE_JS = EVENTS_JS + """<script>
window.style = async () => ({theme: (await call('plugin:window|theme')).value,
                             dark: matchMedia('(prefers-color-scheme: dark)').matches});
window.followStyle = async (label) => {
  const media = matchMedia('(prefers-color-scheme: dark)');
  media.addEventListener('change', (e) => report('media-' + label, e.matches));
  await listen('host://theme-changed', {kind: 'Window', label},
               (e) => report('theme-changed-' + label, e.payload));
  report('style-' + label, await style());
};
</script>"""

DARK = {"theme": "dark", "dark": True}
LIGHT = {"theme": "light", "dark": False}


def start_styled(service, start_korvel, env_extra=None):
    service.page("/", "<script>followStyle('main').then(obey)</script>", STYLE_JS)
    service.page("/mini", "<script>followStyle('mini')</script>", STYLE_JS)
    korvel = start_korvel(env_extra=env_extra)
    return korvel, service.wait_report("style-main")


def open_mini(service):
    service.run("report('opened', await call('open_mini_window'))")
    assert service.wait_report("opened") == {"ok": True, "value": None}
    return service.wait_report("style-mini")


def gtk_settings(tmp_path, prefer_dark):
    """A config home whose GTK settings ask for the dark variant, or not."""
    config = tmp_path / "config"
    (config / "gtk-3.0").mkdir(parents=True)
    (config / "gtk-3.0" / "settings.ini").write_text(
        f"[Settings]\ngtk-application-prefer-dark-theme={'true' if prefer_dark else 'false'}\n")
    return {"XDG_CONFIG_HOME": str(config)}


def heard_once(service, expected):
    """Each report kind: value of `expected` is heard, and heard once: no
    second report of any of them follows."""
    for kind, value in expected.items():
        assert service.wait_report(kind) == value, kind
    time.sleep(1.5)
    for kind in expected:
        assert service.no_report(kind, 0.1), f"a second {kind}"


def test_windows_and_pages_follow_the_portal_from_start_and_live(service, start_korvel,
                                                                 desktop_portal):
    desktop_portal.set("prefer-dark")
    desktop_portal.start()
    korvel, style = start_styled(service, start_korvel)
    # Dark before the page asked: the start read the portal.
    assert style == DARK
    assert open_mini(service) == DARK
    assert service.no_report("theme-changed-main", 0)

    # Each change is heard once per window, and the pages' media query
    # follows; so do both windows' answers.
    for scheme, style, name in (("default", LIGHT, "light"), ("prefer-dark", DARK, "dark")):
        desktop_portal.set(scheme)
        heard_once(service, {"theme-changed-main": name, "theme-changed-mini": name})
        for label in ("main", "mini"):
            assert service.wait_report(f"media-{label}") is style["dark"]
        service.run("report('style-main', await style())")
        assert service.wait_report("style-main") == style
    assert korvel.running()


def test_without_a_preference_gtk_settings_decide(service, start_korvel, desktop_portal,
                                                  tmp_path):
    # GTK's own settings ask for dark; the portal has no preference, then
    # prefers light (which wins), then has none again.
    desktop_portal.set("default")
    desktop_portal.start()
    _, style = start_styled(service, start_korvel, gtk_settings(tmp_path, prefer_dark=True))
    assert style == DARK
    desktop_portal.set("prefer-light")
    heard_once(service, {"theme-changed-main": "light"})
    assert service.wait_report("media-main") is False
    desktop_portal.set("default")
    heard_once(service, {"theme-changed-main": "dark"})
    service.run("report('style-main', await style())")
    assert service.wait_report("style-main") == DARK


def test_without_a_portal_gtk_settings_decide(service, start_korvel, tmp_path):
    _, style = start_styled(service, start_korvel, gtk_settings(tmp_path, prefer_dark=True))
    assert style == DARK


def test_a_portal_that_comes_back_is_read_again(service, start_korvel, desktop_portal):
    desktop_portal.set("default")
    desktop_portal.start()
    korvel, style = start_styled(service, start_korvel)
    assert style == LIGHT
    # Gone while the setting changes: nobody says so; its return does.
    desktop_portal.stop()
    desktop_portal.set("prefer-dark")
    assert service.no_report("theme-changed-main", 1)
    desktop_portal.start()
    heard_once(service, {"theme-changed-main": "dark"})
    assert korvel.running()


# --- a portal that flaps: the test's own, on the test's bus -----------------

@pytest.fixture
def own_portal(bus):
    from settings_portal import SettingsPortal
    portal = SettingsPortal(bus, color_scheme=2)  # prefers light
    yield portal
    portal.close()


def heard(service, kinds, wait=1.5):
    """Every report of `kinds` that comes within `wait` seconds, by kind."""
    time.sleep(wait)
    out = {kind: [] for kind in kinds}
    for kind in kinds:
        try:
            while True:
                out[kind].append(service.wait_report(kind, timeout=0.05))
        except AssertionError:
            pass
    return out


PAGES = ("theme-changed-main", "theme-changed-mini", "media-main", "media-mini")


@pytest.mark.parametrize("changes, expected", [
    # 1,001 alternating changes from light: the dark that stays is heard once.
    ([1, 2] * 500 + [1], {"theme-changed-main": ["dark"], "theme-changed-mini": ["dark"],
                          "media-main": [True], "media-mini": [True]}),
    # A burst that ends where it began changes nothing, and tells nothing.
    ([1, 2] * 500, {kind: [] for kind in PAGES}),
])
def test_a_burst_of_changes_is_heard_as_the_style_that_stays(service, start_korvel, own_portal,
                                                             changes, expected):
    korvel, style = start_styled(service, start_korvel)
    assert style == LIGHT, "the portal's own value, read at start"
    assert open_mini(service) == LIGHT
    own_portal.burst(changes)
    assert heard(service, PAGES) == expected
    # Page calls are answered, with the style that stayed.
    service.run("report('style-main', await style())")
    assert service.wait_report("style-main") == (DARK if changes[-1] == 1 else LIGHT)
    assert korvel.running()


def test_each_change_that_stands_is_heard_once_in_order(service, start_korvel, own_portal):
    korvel, _ = start_styled(service, start_korvel)
    open_mini(service)
    # Each stands some times the settling time; no preference (0) falls back
    # to GTK's settings, light here.
    for scheme in (1, 2, 1, 0):
        own_portal.change(scheme)
        time.sleep(0.5)
    names = ["dark", "light", "dark", "light"]
    assert heard(service, PAGES, wait=1) == {
        "theme-changed-main": names, "theme-changed-mini": names,
        "media-main": [True, False, True, False], "media-mini": [True, False, True, False]}
    assert korvel.running()


# --- what the windows show before and without a page (X11: read back) -------

def pixels(window, x, y, width=1):
    """The (r, g, b) the X server shows from (x, y) of `window` rightwards."""
    from Xlib import X, display
    d = display.Display()
    try:
        data = d.create_resource_object("window", window).get_image(
            x, y, width, 1, X.ZPixmap, 0xFFFFFFFF).data
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, 4 * width, 4)]
    finally:
        d.close()


def near(color, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


DARK_BACKGROUND = (21, 24, 30)  # the offline page's, and the dark windows'
DARK_CARD = (31, 35, 43)  # the offline page's card in the dark style


@pytest.mark.skipif(not ON_X11, reason="reads the window's pixels from the X server")
@pytest.mark.parametrize("scheme, expected", [("prefer-dark", DARK_BACKGROUND),
                                              ("default", (255, 255, 255))])
def test_the_window_shows_the_style_before_its_page(service, start_korvel, desktop_portal,
                                                    scheme, expected):
    desktop_portal.set(scheme)
    desktop_portal.start()
    gate = service.hold("/")
    service.page("/", "<p>late</p>")
    korvel = start_korvel()
    [main] = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))
    # The page has not come: the web view shows its own background.
    assert wait_until(lambda: near(pixels(main, 400, 300)[0], expected), timeout=10), (
        pixels(main, 400, 300))
    gate.set()


@pytest.mark.skipif(not ON_X11, reason="reads the window's pixels from the X server")
def test_the_offline_page_is_dark_in_the_dark_style(start_korvel, desktop_portal):
    # No service: the main window shows the program's own page, its card
    # in the middle of the window.
    desktop_portal.set("prefer-dark")
    desktop_portal.start()
    korvel = start_korvel()
    [main] = wait_until(lambda: windows_titled("Korvel", korvel.proc.pid))

    def shown():
        row = pixels(main, 0, 450, 1440)
        return near(row[5], DARK_BACKGROUND) and any(near(p, DARK_CARD, 2) for p in row)

    assert wait_until(shown, timeout=30), pixels(main, 0, 450, 1440)[::120]
