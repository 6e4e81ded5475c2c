"""A screen reader's ears, for the accessibility tests: listens on the
accessibility bus with pyatspi and prints one JSON line per focus that
comes, {"role", "name", "app"}. A line "ready" says it listens.
Run with the test's DBUS_SESSION_BUS_ADDRESS."""
import json
import sys

import pyatspi


def on_focus(event):
    if not event.detail1:
        return
    source = event.source
    try:
        app = source.getApplication()
        line = {"role": source.getRoleName(), "name": source.name or "",
                "app": app.name if app is not None else ""}
    except Exception as e:  # gone meanwhile
        line = {"role": "", "name": "", "app": "", "error": str(e)}
    print(json.dumps(line, ensure_ascii=False), flush=True)


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
print("ready", flush=True)
pyatspi.Registry.start()
