"""Start-up, the main window and how the program ends."""
import os
import subprocess

import pytest

from conftest import HERE, SERVICE, close_window, inner_size, wait_until, x11_windows, xprop

REPORT_HREF = "<script>report('loaded', location.href)</script>"


@pytest.mark.wayland
@pytest.mark.gnome
def test_main_window_loads_the_service_address(service, start_korvel):
    service.page("/", REPORT_HREF)
    korvel = start_korvel()
    assert service.wait_report("loaded") == SERVICE
    assert korvel.running()


def test_main_window_geometry_and_title(service, start_korvel):
    service.page("/", REPORT_HREF)
    korvel = start_korvel()
    service.wait_report("loaded")
    [window] = x11_windows("^Korvel$", pid=korvel.proc.pid)
    assert 'WM_NAME(UTF8_STRING) = "Korvel"' in xprop(window, "_NET_WM_NAME").replace(
        "_NET_WM_NAME", "WM_NAME")
    assert wait_until(lambda: inner_size(window) == (1440, 900), timeout=10)
    hints = xprop(window, "WM_NORMAL_HINTS")
    assert "program specified minimum size: 1024 by 700" in hints
    assert "maximum size" not in hints


def test_closing_the_last_window_exits_with_zero(service, start_korvel):
    service.page("/", REPORT_HREF)
    korvel = start_korvel()
    service.wait_report("loaded")
    [window] = x11_windows("^Korvel$", pid=korvel.proc.pid)
    close_window(window)
    assert korvel.wait(timeout=30) == 0


def test_no_display_fails_with_101(start_korvel):
    korvel = start_korvel(env_remove=("DISPLAY", "WAYLAND_DISPLAY"))
    assert korvel.wait(timeout=30) == 101
    assert korvel.stderr().startswith("error while running Korvel desktop")


def test_configure_refuses_a_bad_service_address(tmp_path):
    root = os.path.dirname(os.path.dirname(HERE))
    for bad in ["ftp://korvel.tw/", "https://korvel.tw/app/", "korvel.tw", "https://korvel.tw",
                "https://user@korvel.tw/", "https://korvel.tw/?q=1", "https://korvel.tw/#x"]:
        out = subprocess.run(
            ["cmake", "-S", root, "-B", str(tmp_path / "cfg"), f"-DKORVEL_SERVICE_URL={bad}",
             "-DKORVEL_TESTS=OFF", "-DKORVEL_BACKEND=none"],
            capture_output=True, text=True)
        assert out.returncode != 0, bad
        assert "KORVEL_SERVICE_URL must be an absolute http or https address" in out.stderr, bad
