"""The accessible names the desktop's programs change, in the order the programs changed them.

Qt tells of a new name ("object:property-change:accessible-name") without the name itself, so
each change is followed at once by a question for the name, on a connection of its own to the
accessibility bus. A program sends its messages in order: the answer to a question carries the
name set by the last change of that object before the answer, and is given to that change. A
change the object made again before it answered (this process was too busy to ask in time)
keeps the name None.

Everything runs on the connection's worker thread, as the messages come, so neither the order
nor the times depend on when a test looks.
"""

import threading
import time

from gi.repository import Gio, GLib

from .waiting import WAIT, timed_out

_EVENTS = "org.a11y.atspi.Event.Object"
_MATCH = f"type='signal',interface='{_EVENTS}',member='PropertyChange',arg0='accessible-name'"
_ASKING = object()  # a change whose name has not been answered yet


class NameChange:
    """One change of an accessible object's name (key: its bus name and object path)."""

    def __init__(self, key, received):
        self.key = key
        self.received = received  # time.time() when this process read the change
        self._name = _ASKING

    @property
    def settled(self):
        return self._name is not _ASKING

    @property
    def name(self):
        """The new name; None when it changed again before it could be read."""
        return None if self._name is _ASKING else self._name

    def __repr__(self):
        name = "(asking)" if not self.settled else repr(self._name)
        return f"<{self.key[1].rsplit('/', 1)[-1]} -> {name} at {self.received % 100:.3f}>"


class NameChanges:
    """The log of every accessible-name change on the accessibility bus at address."""

    def __init__(self, address):
        self.log = []
        self._latest = {}  # key: its last change
        self._asked = {}  # serial of a question: the key it asked about
        self._condition = threading.Condition()
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self._bus.add_filter(self._filter)
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "AddMatch", GLib.Variant("(s)", (_MATCH,)),
                            None, Gio.DBusCallFlags.NONE, -1, None)

    def close(self):
        self._bus.close_sync(None)

    # -- on the connection's worker thread -----------------------------------------------------

    def _filter(self, bus, message, incoming, *_):
        if not incoming:
            return message
        kind = message.get_message_type()
        if kind == Gio.DBusMessageType.SIGNAL and message.get_interface() == _EVENTS \
                and message.get_member() == "PropertyChange" \
                and message.get_arg0() == "accessible-name":
            self._changed((message.get_sender(), message.get_path()))
            return message
        if kind in (Gio.DBusMessageType.METHOD_RETURN, Gio.DBusMessageType.ERROR):
            with self._condition:
                key = self._asked.pop(message.get_reply_serial(), None)
            if key is not None:
                body = message.get_body() if kind == Gio.DBusMessageType.METHOD_RETURN else None
                self._answered(key, body[0] if body is not None else None)
                return None  # our own question's answer
        return message

    def _changed(self, key):
        question = Gio.DBusMessage.new_method_call(key[0], key[1],
                                                   "org.freedesktop.DBus.Properties", "Get")
        question.set_body(GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")))
        with self._condition:
            change = NameChange(key, time.time())
            earlier = self._latest.get(key)
            if earlier is not None and not earlier.settled:
                earlier._name = None  # changed again before it was read
            self._latest[key] = change
            self.log.append(change)
            _, serial = self._bus.send_message(question, Gio.DBusSendMessageFlags.NONE)
            self._asked[serial] = key
            self._condition.notify_all()

    def _answered(self, key, name):
        with self._condition:
            change = self._latest.get(key)
            if change is not None and not change.settled:
                change._name = name  # None: the object was gone
            self._condition.notify_all()

    # -- for the tests -------------------------------------------------------------------------

    def mark(self):
        """A place in the log: waits given it look only at what came after."""
        with self._condition:
            return len(self.log)

    def changes(self, since, until=None):
        """The changes from the mark since up to (without) the mark until, waiting (bounded)
        until their names are answered."""
        with self._condition:
            entries = self.log[since:until]
            self._condition.wait_for(lambda: all(entry.settled for entry in entries), WAIT)
        return entries

    def wait(self, accept, since, timeout=WAIT, expected="a name change"):
        """The index and entry of the first change after the mark since that accept(change)
        takes, its name answered; waits for it."""
        deadline = time.monotonic() + timeout
        index = since
        with self._condition:
            while True:
                while index < len(self.log) and self.log[index].settled:
                    if accept(self.log[index]):
                        return index, self.log[index]
                    index += 1
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise timed_out(timeout, expected, f"{self.log[since:][-8:]} (since the mark)")
                self._condition.wait(min(remaining, 1.0))
