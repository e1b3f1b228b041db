"""A minimal StatusNotifierWatcher for the session bus of a test desktop.

    /usr/bin/python3 -m steepora_e2e.status_notifier_watcher [--no-host]

Owns org.kde.StatusNotifierWatcher and serves /StatusNotifierWatcher: items register with
RegisterStatusNotifierItem (a bus name, or an object path on the caller's connection) and are
dropped again when their connection leaves the bus. It claims that a host is registered, so that
a Qt program finds a notification area there, although nothing draws the icons: a test reads
the registered items, their images and menus over D-Bus itself. With --no-host it says that
no host is registered: a watcher with nothing that shows the icons. Ends on SIGTERM or SIGINT.
"""

import sys

from gi.repository import GLib

from steepora_e2e.buses import Clients, interface, serve

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"

INTERFACE_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, connection, claims_host):
        self.connection = connection
        self.claims_host = claims_host
        self.items = []  # "bus name" + "object path", in registration order
        self.hosts = set()
        self._clients = Clients(connection, self._vanished)
        connection.register_object(WATCHER_PATH, interface(INTERFACE_XML), self._call,
                                   self._get_property, None)

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        (service,) = parameters.unpack()
        if method == "RegisterStatusNotifierItem":
            # Either a bus name (the item then lives at the usual path) or a path on the
            # caller's own connection.
            if service.startswith("/"):
                bus_name, item_path = sender, service
            else:
                bus_name, item_path = service, DEFAULT_ITEM_PATH
            item = bus_name + item_path
            if item not in self.items:
                self.items.append(item)
                self._clients.follow(bus_name)
                self._emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
                self._properties_changed()
        elif method == "RegisterStatusNotifierHost":
            if service not in self.hosts:
                self.hosts.add(service)
                self._clients.follow(service)
                self._emit("StatusNotifierHostRegistered", None)
        invocation.return_value(None)

    def _get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.claims_host or bool(self.hosts))
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _vanished(self, bus_name):
        for item in [item for item in self.items if item.startswith(bus_name + "/")]:
            self.items.remove(item)
            self._emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))
            self._properties_changed()
        if bus_name in self.hosts:
            self.hosts.discard(bus_name)
            self._emit("StatusNotifierHostUnregistered", None)

    def _emit(self, signal_name, parameters):
        self.connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, signal_name, parameters)

    def _properties_changed(self):
        changed = {"RegisteredStatusNotifierItems": GLib.Variant("as", self.items)}
        self.connection.emit_signal(None, WATCHER_PATH, "org.freedesktop.DBus.Properties",
                                    "PropertiesChanged",
                                    GLib.Variant("(sa{sv}as)", (WATCHER_NAME, changed, [])))


def main():
    claims_host = "--no-host" not in sys.argv[1:]
    serve(WATCHER_NAME, lambda connection, loop: Watcher(connection, claims_host),
          "status_notifier_watcher")


if __name__ == "__main__":
    main()
