#!/usr/bin/env python3
"""Assembles the embedded files' source for a target and checks the object:
its format, every file under its C name (with the platform's prefix), and
each file's bytes between its start and end labels. Used for Mach-O, which
nothing here links or runs."""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

FORMATS = {
    # magic, CPU type (little-endian words)
    "mach-o-arm64": (b"\xcf\xfa\xed\xfe", 0x0100000C, "_"),
    "mach-o-x86_64": (b"\xcf\xfa\xed\xfe", 0x01000007, "_"),
    "elf-x86_64": (b"\x7fELF", None, ""),
}


def main():
    clang, nm, source, triple, form = sys.argv[1:6]
    magic, cpu, prefix = FORMATS[form]
    text = Path(source).read_text()
    files = re.findall(r"^SYM\((\w+)\):\n\t\.incbin \"([^\"]+)\"$", text, re.M)
    if not files:
        sys.exit(f"no embedded files found in {source}")
    with tempfile.TemporaryDirectory() as tmp:
        obj = Path(tmp) / "embedded.o"
        subprocess.run([clang, "-target", triple, "-c", source, "-o", str(obj)], check=True)
        head = obj.read_bytes()[:8]
        if head[:4] != magic:
            sys.exit(f"{triple}: not a {form} object (starts {head[:4].hex()})")
        if cpu is not None and int.from_bytes(head[4:8], "little") != cpu:
            sys.exit(f"{triple}: CPU type {head[4:8].hex()}, want {cpu:#x}")
        listing = subprocess.run([nm, "--defined-only", str(obj)], check=True,
                                 capture_output=True, text=True).stdout
    symbols = {}
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    failures = []
    for name, path in files:
        data, end, size = (prefix + name, prefix + name + "_end", prefix + name + "_size")
        missing = [s for s in (data, end, size) if s not in symbols]
        if missing:
            failures.append(f"{name}: no symbol {', '.join(missing)}")
            continue
        want = Path(path).stat().st_size
        if symbols[end] - symbols[data] != want:
            failures.append(f"{name}: {symbols[end] - symbols[data]} bytes, the file has {want}")
    if failures:
        sys.exit(f"{triple}:\n" + "\n".join(failures))
    print(f"{triple}: {len(files)} files embedded as {form}")


if __name__ == "__main__":
    main()
