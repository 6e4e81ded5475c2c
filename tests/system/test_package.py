"""The Debian package that cpack makes: its control fields, its files, and the
program from its unpacked files, started against the fixture service."""
import os
import re
import struct
import subprocess

import pytest

from conftest import HERE, KORVEL_BIN, SERVICE, wait_until, x11_windows, xprop

KORVEL_DEB = os.environ.get("KORVEL_DEB", "")
ROOT = os.path.join(HERE, "..", "..")
APP_ID = "com.korvel.desktop"
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(korvel VERSION ([0-9.]+)", f.read()).group(1)


def field(name):
    return subprocess.run(["dpkg-deb", "-f", KORVEL_DEB, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def unpack(tmp_path):
    assert KORVEL_DEB and os.path.isfile(KORVEL_DEB), "KORVEL_DEB is not set"
    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", KORVEL_DEB, str(root)], check=True)
    return root


def test_control_fields():
    version = project_version()
    assert os.path.basename(KORVEL_DEB) == f"korvel_{version}_amd64.deb"
    assert (field("Package"), field("Version"), field("Architecture")) == (
        "korvel", version, "amd64")
    # Computed from the binary's libraries, not written by hand.
    depends = [d.split()[0] for d in field("Depends").split(", ")]
    for lib in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0", "libpcre2-8-0"):
        assert lib in depends, depends
    # What the program starts for the web engine's sandbox.
    for helper in ("bubblewrap", "xdg-dbus-proxy"):
        assert helper in depends, depends
    assert field("Section") and field("Maintainer").endswith(">")
    assert field("Description").startswith("desktop edition of the Korvel")
    assert int(field("Installed-Size")) > 0


def test_files(tmp_path):
    root = unpack(tmp_path)
    usr = root / "usr"
    assert os.access(usr / "bin" / "korvel", os.X_OK)
    with open(os.path.join(ROOT, "data", f"{APP_ID}.desktop"), "rb") as f:
        assert (usr / "share" / "applications" / f"{APP_ID}.desktop").read_bytes() == f.read()
    metainfo = (usr / "share" / "metainfo" / f"{APP_ID}.metainfo.xml").read_text()
    assert f'<release version="{project_version()}"' in metainfo
    assert f"<url type=\"homepage\">{SERVICE}</url>" in metainfo
    for size in ICON_SIZES:
        icon = usr / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
        assert png_size(icon) == (size, size)
    assert (usr / "share" / "doc" / "korvel" / "copyright").is_file()
    assert (usr / "share" / "doc" / "korvel" / "changelog.gz").is_file()
    assert (usr / "share" / "man" / "man1" / "korvel.1.gz").is_file()
    # Everything under /usr, owned by root.
    listing = subprocess.run(["dpkg-deb", "-c", KORVEL_DEB], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    for line in listing:
        mode, owner, _, _, _, path = line.split()[:6]
        assert owner == "root/root" and path.startswith("./usr/"), line


def test_unpacked_program_loads_the_service(service, start_korvel, tmp_path):
    root = unpack(tmp_path)
    service.page("/", "<script>report('loaded', location.href)</script>")
    korvel = start_korvel(binary=str(root / "usr" / "bin" / "korvel"))
    assert service.wait_report("loaded") == SERVICE
    [window] = wait_until(lambda: x11_windows("^Korvel$", pid=korvel.proc.pid))
    assert f'"{APP_ID}", "{APP_ID}"' in xprop(window, "WM_CLASS")
    assert korvel.running()


def readelf(binary, *options):
    return subprocess.run(["readelf", "-W", *options, binary], capture_output=True, text=True,
                          check=True).stdout


@pytest.mark.parametrize("which", ["package", "test build"])
def test_the_program_is_hardened(tmp_path, which):
    """What Debian's build flags give a package, read back from the program:
    position independent, bound at once, relocations read-only after start,
    a stack protector and fortified libc calls."""
    binary = str(unpack(tmp_path) / "usr" / "bin" / "korvel") if which == "package" else KORVEL_BIN
    assert "Type:                              DYN" in readelf(binary, "-h")
    dynamic = readelf(binary, "-d")
    assert re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic), dynamic
    assert re.search(r"\(FLAGS_1\)\s+Flags: NOW PIE", dynamic), dynamic
    assert re.search(r"^\s+GNU_RELRO\s", readelf(binary, "-l"), re.M)
    imports = {line.split()[7].split("@")[0] for line in readelf(binary, "--dyn-syms").splitlines()
               if " UND " in line and len(line.split()) >= 8}
    assert "__stack_chk_fail" in imports, sorted(imports)
    fortified = sorted(name for name in imports if re.fullmatch(r"__\w+_chk", name)
                       and name != "__stack_chk_fail")
    assert fortified, sorted(imports)


def test_lintian_finds_no_hardening_fault():
    run = subprocess.run(["lintian", "--pedantic", "-I", KORVEL_DEB], capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert not re.search(r": hardening-", run.stdout), run.stdout
