"""A settings portal of the caller's own on a bus it names: the portal's name
and object with org.freedesktop.portal.Settings (Read, ReadOne, ReadAll,
version 2), which answers the org.freedesktop.appearance color-scheme it
holds and sends SettingChanged when it is told, one change or a burst of
them. It starts nothing and activates nothing; its calls are served on a
GLib thread of its own. The system tests and bench/style_burst use it."""
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

XML = f"""<node><interface name="{INTERFACE}">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="ReadAll"><arg type="as" direction="in"/>
    <arg type="a{{sa{{sv}}}}" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""


class SettingsPortal:
    def __init__(self, address, color_scheme=0):
        self.color_scheme = color_scheme
        self.reads = 0
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        # What the connection dispatches lands in the context current here.
        self._context.push_thread_default()
        try:
            self.conn = Gio.DBusConnection.new_for_address_sync(
                address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            self.conn.set_exit_on_close(False)
            info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
            self._object = self.conn.register_object(PATH, info, self._call, self._get, None)
        finally:
            self._context.pop_thread_default()
        self._thread = threading.Thread(target=self._loop.run, daemon=True)
        self._thread.start()
        # 4: do not queue behind another owner.
        reply = self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "RequestName",
                                    GLib.Variant("(su)", (NAME, 4)), None,
                                    Gio.DBusCallFlags.NONE, 10000, None)
        assert reply.unpack() == (1,), f"cannot own {NAME}"

    def _value(self):
        return GLib.Variant("u", self.color_scheme)

    def _call(self, conn, sender, path, interface, method, params, invocation):
        if method in ("Read", "ReadOne"):
            namespace, key = params.unpack()
            if (namespace, key) != (NAMESPACE, KEY):
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                             "Requested setting not found")
                return
            self.reads += 1
            # Read wraps the value once more than ReadOne, as the real portal does.
            value = GLib.Variant("v", self._value()) if method == "Read" else self._value()
            invocation.return_value(GLib.Variant("(v)", (value,)))
        elif method == "ReadAll":
            invocation.return_value(
                GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {KEY: self._value()}},)))

    def _get(self, conn, sender, path, interface, prop):
        return GLib.Variant("u", 2)

    def change(self, color_scheme):
        self.burst([color_scheme])

    def burst(self, schemes):
        """Sends one SettingChanged for each value, as fast as the bus takes
        them, and returns once all are on their way."""
        for scheme in schemes:
            self.color_scheme = scheme
            self.conn.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                                  GLib.Variant("(ssv)", (NAMESPACE, KEY, self._value())))
        self.conn.flush_sync(None)

    def close(self):
        self.conn.unregister_object(self._object)
        self.conn.close_sync(None)
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
        self._thread.join(timeout=10)
