"""The test desktop is sealed off from the machine: its session bus starts the services that the
desktop names, and none that the machine's packages install (a notification daemon that waits
for a shell that never comes, say), nor any in the folders a plain session bus searches: the
desktop's own $XDG_RUNTIME_DIR/dbus-1/services and ~/.local/share/dbus-1/services, and those of
the caller's XDG_DATA_DIRS."""

import os
import sys
import tempfile
import unittest
from unittest import mock

from gi.repository import Gio, GLib

from steepora_e2e.buses import SessionBus, name_has_owner, write_service_file
from steepora_e2e.parts import ComposedDesktop
from steepora_e2e.session import Session

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVICE = os.path.join(HERE, "fake_inhibit_service.py")
NAMED = ("power-management", "org.freedesktop.PowerManagement")
UNNAMED = ("portal", "org.freedesktop.portal.Desktop")
DBUS_START_REPLY_SUCCESS = 1


def start_service(connection, name):
    """The bus daemon's answer to StartServiceByName(name): its reply, or the D-Bus error's
    name."""
    try:
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "StartServiceByName",
                                     GLib.Variant("(su)", (name, 0)), GLib.VariantType("(u)"),
                                     Gio.DBusCallFlags.NONE, 30000, None)
    except GLib.Error as error:
        return Gio.DBusError.get_remote_error(error)
    return reply.unpack()[0]


class DesktopSealTest(unittest.TestCase):
    def setUp(self):
        # A folder of services on the caller's XDG_DATA_DIRS, as a package of the machine has
        # one on /usr/share.
        callers = self.enterContext(tempfile.TemporaryDirectory())
        self.enterContext(mock.patch.dict(
            os.environ, XDG_DATA_DIRS=f"{callers}:/usr/local/share:/usr/share"))
        session = Session()
        self.bus = SessionBus(session)
        self.desktop = self.enterContext(ComposedDesktop(session, [self.bus]))
        self.service_folders = [os.path.join(folder, "dbus-1", "services") for folder in (
            callers, self.desktop.env["XDG_RUNTIME_DIR"],
            os.path.join(self.desktop.env["HOME"], ".local", "share"))]

    def fake(self, kind):
        """The command line of the fake service of that kind."""
        return [sys.executable, FAKE_SERVICE, kind, self.desktop.path(f"{kind}.json")]

    def test_the_bus_starts_a_service_the_desktop_names(self):
        kind, name = NAMED
        self.bus.provide(name, self.fake(kind))
        self.assertEqual(start_service(self.bus.connection, name), DBUS_START_REPLY_SUCCESS,
                         f"--- bus log:\n{self.desktop.session.log_tail('dbus')}")
        self.assertTrue(name_has_owner(self.bus.connection, name))

    def test_the_bus_starts_no_service_of_the_machine_nor_of_the_standard_folders(self):
        kind, name = UNNAMED
        for folder in self.service_folders:
            write_service_file(folder, name, self.fake(kind))
        # Of the machine's, at-spi2-core (which the tests need) brings org.a11y.Bus at least.
        activatable = self.bus.connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE,
            5000, None).unpack()[0]
        self.assertEqual(activatable, ["org.freedesktop.DBus"])
        self.assertEqual(start_service(self.bus.connection, name),
                         "org.freedesktop.DBus.Error.ServiceUnknown")
        self.assertFalse(name_has_owner(self.bus.connection, name))


if __name__ == "__main__":
    unittest.main()
