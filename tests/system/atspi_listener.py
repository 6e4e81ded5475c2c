"""A screen reader's ears, for the accessibility tests: listens on the
accessibility bus with pyatspi and prints one JSON line per focus that
comes, {"role", "name", "app"}, and per item added to a live region,
{"live": the region's role, "text"}. A line "ready" says it listens.
With --read APP it reads out instead what the application's windows hold,
as a screen reader's review does: one JSON list of {"role", "name", "text",
"lang"}, depth first.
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


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return accessible.name or ""


def on_added(event):
    try:
        region = event.source
        live = region.getRoleName()
        if live != "log" and "live" not in region.getAttributes().__str__():
            return
        line = {"live": live, "text": text_of(event.any_data)}
    except Exception as e:  # gone meanwhile
        line = {"live": "", "text": "", "error": str(e)}
    print(json.dumps(line, ensure_ascii=False), flush=True)


def read(app_name):
    found = []

    def walk(accessible, depth):
        if accessible is None or depth > 40:
            return
        try:
            try:
                # The language a reader speaks the text in.
                lang = accessible.queryText().getDefaultAttributeSet().get("language", "")
            except NotImplementedError:
                lang = ""
            found.append({"role": accessible.getRoleName(), "name": accessible.name or "",
                          "text": text_of(accessible), "lang": lang})
            children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
        except Exception:  # gone meanwhile
            return
        for child in children:
            walk(child, depth + 1)

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            walk(app, 0)
    print(json.dumps(found, ensure_ascii=False), flush=True)


if len(sys.argv) == 3 and sys.argv[1] == "--read":
    read(sys.argv[2])
    sys.exit(0)
pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
pyatspi.Registry.registerEventListener(on_added, "object:children-changed:add")
print("ready", flush=True)
pyatspi.Registry.start()
