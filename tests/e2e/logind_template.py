"""python3-dbusmock's logind template, with what a desktop's power manager reads of the real
logind beside the list of inhibitors: BlockInhibited and DelayInhibited, the kinds held, whose
change logind signals each time an inhibitor comes or goes (PowerDevil lists logind's idle
inhibitors when it sees that signal).

    /usr/bin/python3 -m dbusmock --system --template logind_template.py"""

import os

import dbus
from dbusmock import mockobject
from dbusmock.templates.logind import (BUS_NAME, MAIN_IFACE, MAIN_OBJ,  # noqa: F401
                                       SYSTEM_BUS, AddSeat, AddSession, AddUser,
                                       ListInhibitors, ListSessions, ListUsers)
from dbusmock.templates.logind import load as load_logind
from gi.repository import GLib


def _inhibitors():
    if not hasattr(mockobject, "inhibitors"):
        mockobject.inhibitors = []
    return mockobject.inhibitors


def _held(mode):
    kinds = []
    for what, _, _, held_mode, _, _ in _inhibitors():
        kinds += [kind for kind in what.split(":") if held_mode == mode and kind not in kinds]
    return ":".join(kinds)


def _changed(mock):
    mock.UpdateProperties(MAIN_IFACE, {"BlockInhibited": _held("block"),
                                       "DelayInhibited": _held("delay")})


def load(mock, parameters):
    load_logind(mock, parameters)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({"BlockInhibited": "", "DelayInhibited": ""},
                                                   signature="sv"))


@dbus.service.method(MAIN_IFACE, in_signature="ssss", out_signature="h")
def Inhibit(self, what, who, why, mode):
    readable, writable = os.pipe()
    inhibitor = (what, who, why, mode, dbus.UInt32(os.getuid()), dbus.UInt32(os.getpid()))
    _inhibitors().append(inhibitor)

    def dropped(descriptor, condition):
        os.close(descriptor)
        _inhibitors().remove(inhibitor)
        _changed(self)
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_HIGH, readable, GLib.IO_HUP, dropped)
    GLib.idle_add(os.close, writable)
    _changed(self)
    return writable
