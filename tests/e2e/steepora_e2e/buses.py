"""The D-Bus buses of a test desktop (its session bus, a part of it; a private system bus),
each of a configuration of its own that starts only the services the desktop names:
connecting to one and asking its bus daemon, and what the
fake services there share (owning a well-known name for the objects they serve until SIGTERM,
noticing when a client's connection leaves the bus)."""

import os
import signal
import sys
import time

from gi.repository import Gio, GLib

from .parts import Part
from .waiting import START_TIMEOUT, wait_for

_DO_NOT_QUEUE = 0x4
_PRIMARY_OWNER = 1


def connect(address):
    """A connection of this process's own to the bus at address."""
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def ask_bus(connection, method, argument, reply_type):
    """The bus daemon's answer to one of its methods that takes a bus name (NameHasOwner "(b)",
    GetConnectionUnixProcessID "(u)" ...)."""
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", method, GLib.Variant("(s)", (argument,)),
                                 GLib.VariantType(reply_type), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def name_has_owner(connection, name):
    return ask_bus(connection, "NameHasOwner", name, "(b)")


def interface(xml):
    """The one interface described by a D-Bus introspection XML text."""
    return Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


def serve(name, register, program):
    """Connects to the session bus, has register(connection, loop) serve the objects there,
    takes the name and runs until SIGTERM, SIGINT or loop.quit(). Exits with a message from
    program when another connection owns the name already."""
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    register(connection, loop)
    # The objects are served before the name is taken: whoever sees the name finds them.
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "RequestName",
                                 GLib.Variant("(su)", (name, _DO_NOT_QUEUE)),
                                 GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != _PRIMARY_OWNER:
        sys.exit(f"{program}: {name} is already owned on this bus")
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    loop.run()


class Clients:
    """The clients a service follows: vanished(bus name) is called once a followed client's
    connection has left the bus."""

    def __init__(self, connection, vanished):
        self._connection = connection
        self._vanished = vanished
        self._watches = {}  # bus name -> name watch id

    def follow(self, bus_name):
        if bus_name not in self._watches:
            self._watches[bus_name] = Gio.bus_watch_name_on_connection(
                self._connection, bus_name, Gio.BusNameWatcherFlags.NONE, None, self._gone)

    def _gone(self, connection, bus_name):
        Gio.bus_unwatch_name(self._watches.pop(bus_name))
        self._vanished(bus_name)


_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def _write_config(path, kind, socket, service_folder=None):
    """Writes the configuration of a bus of that kind ("session", "system") of the desktop's
    own: it listens at socket and starts only the services in service_folder (none without
    one). The machine's session.conf and system.conf are not read: their service folders and
    the folders of configuration they include would let any package installed there start a
    service of its own on the desktop (a notification daemon that waits for its shell, say)."""
    services = f"<servicedir>{service_folder}</servicedir>" if service_folder else ""
    with open(path, "w") as file:
        file.write(_CONFIG.format(kind=kind, socket=socket, services=services))


def write_service_file(folder, name, command):
    """Writes into folder the D-Bus service file that starts command (a path and arguments
    without spaces or quotes) for name."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"{name}.service"), "w") as file:
        file.write(f"[D-BUS Service]\nName={name}\nExec={' '.join(command)}\n")


class SessionBus(Part):
    """The desktop's session bus (dbus-daemon), for the helpers and programs started on it and
    for this process (DBUS_SESSION_BUS_ADDRESS in both). It starts only the services that the
    desktop's parts and tests name with provide()."""

    def __init__(self, session):
        super().__init__()
        self.session = session
        self.address = None
        self.service_folder = None
        self._connection = None

    def start(self):
        session = self.session
        socket = session.path("bus")
        address = f"unix:path={socket}"
        self.service_folder = session.path("bus-services")
        os.makedirs(self.service_folder, mode=0o700)
        config = session.path("session-bus.conf")
        _write_config(config, "session", socket, self.service_folder)
        bus = session.spawn("dbus", ["dbus-daemon", "--nofork", f"--config-file={config}"])
        session.wait_up("dbus", bus, lambda: os.path.exists(socket) and session.succeeds(
            ["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"]),
            f"the session bus to answer at {address}")
        self.address = address
        session.env["DBUS_SESSION_BUS_ADDRESS"] = address
        session.set_environ(DBUS_SESSION_BUS_ADDRESS=address)

    def provide(self, name, command):
        """Has the bus start command when a client asks for name and no connection owns it.
        The bus reads its folder again when asked for a name it does not know."""
        write_service_file(self.service_folder, name, command)

    def close(self):
        if self._connection is not None:
            self._connection.close_sync(None)
            self._connection = None

    @property
    def connection(self):
        """A connection of this process's own to the bus."""
        if self._connection is None:
            self._connection = connect(self.address)
        return self._connection


class SystemBus:
    """A private bus of the system kind, so that no program of the test reaches the machine's
    own: by default given to every program the desktop starts from now on
    (DBUS_SYSTEM_BUS_ADDRESS); with folder, its socket is folder/system_bus_socket, to be bound
    over /run/dbus for a setuid program (pkexec), which looks only there."""

    def __init__(self, desktop, folder=None):
        socket_path = os.path.join(folder, "system_bus_socket") if folder \
            else desktop.path("system_bus")
        config = desktop.path(f"system-bus-{time.monotonic_ns()}.conf")
        _write_config(config, "system", socket_path)
        self.address = f"unix:path={socket_path}"
        self.process = desktop.start_helper("system-dbus", ["dbus-daemon", "--nofork",
                                                            f"--config-file={config}"])
        self.connection = wait_for(lambda: connect(self.address), lambda connection: connection,
                                   timeout=START_TIMEOUT,
                                   expected=f"the private system bus to answer at {self.address}")
        if folder is None:
            desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.address
