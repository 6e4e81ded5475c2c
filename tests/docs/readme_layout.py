#!/usr/bin/env python3
"""Checks that the README's layout table is true to the tree.

Every folder of tracked files under src/, tests/, scripts/, tools/ and cmake/
must be named in the first column of a row of the first table under "## Layout"
(as `path/`, or matched by a pattern such as `tests/x/*/`), and every path the
first column names must exist.

Usage: readme_layout.py ROOT
"""

import fnmatch
import pathlib
import re
import subprocess
import sys

ROOTS = ("src", "tests", "scripts", "tools", "cmake")


def layout_rows(readme: str) -> list[list[str]]:
    """The first-column paths of each row of the layout table."""
    section = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
    if not section:
        raise SystemExit("README.md: no '## Layout' section")
    rows = []
    lines = section.group(1).splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("|")), len(lines))
    # The first table of the section: its lines run until the first that is not one.
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        if set(line) <= set("|- "):
            continue
        first = line.split("|")[1]
        paths = re.findall(r"`([^`]+)`", first)
        if paths:
            rows.append(paths)
    if not rows:
        raise SystemExit("README.md: the layout section has no table rows naming paths")
    return rows


def tracked_folders(root: pathlib.Path) -> set[str]:
    files = subprocess.run(
        ["git", "-C", str(root), "ls-files", "--", *ROOTS],
        check=True, capture_output=True, text=True).stdout.split()
    folders = set()
    for name in files:
        parent = pathlib.PurePosixPath(name).parent
        # A top folder counts only for the files it holds itself.
        folders.add(str(parent))
        while str(parent.parent) not in (".", *ROOTS):
            parent = parent.parent
            folders.add(str(parent))
    return folders


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    rows = layout_rows((root / "README.md").read_text(encoding="utf-8"))
    named = [p for row in rows for p in row]
    patterns = [p.rstrip("/") for p in named if p.endswith("/")]
    problems = []
    for path in named:
        matches = [m for m in root.glob(path.rstrip("/"))] if any(c in path for c in "*?[") \
            else [root / path.rstrip("/")]
        if not any(m.exists() for m in matches):
            problems.append(f"the layout table names `{path}`, which is not in the tree")
    for folder in sorted(tracked_folders(root)):
        if not any(fnmatch.fnmatchcase(folder, p) for p in patterns):
            problems.append(f"the folder `{folder}/` is missing from the README's layout table")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
