"""The accessibility bus of a desktop (a part of it) and the accessible widgets of its programs
(AT-SPI, gi.repository.Atspi), read afresh on every access; waits wake up on the accessibility
events the programs send.

The accessibility library binds itself to one accessibility bus per process, so a process
holds at most one desktop at a time.
"""

import collections
import contextlib
import time
import warnings

from .parts import Part
from .pictures import Geometry
from .processes import DesktopError
from .waiting import WAIT, wait_for

with warnings.catch_warnings():  # gi's importer warns about its own loader
    warnings.simplefilter("ignore", ImportWarning)
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

from .names import NameChanges  # noqa: E402 (needs gi, imported above)

# Nodes are looked for by their role as the library numbers it: its display name changes
# between versions (at-spi2-core 2.56 calls a push button "button").
Role = Atspi.Role

# The events after which a wait reads its accessibles again.
_CHANGES = ("object:state-changed", "object:property-change", "object:children-changed",
            "object:text-changed", "window:")


class Node:
    """One accessible object of a program, read afresh over AT-SPI on every access."""

    def __init__(self, accessible, accessibility):
        self.accessible = accessible
        self._accessibility = accessibility

    @property
    def key(self):
        """The object's bus name and path, as NameChanges names it."""
        return self.accessible.app.bus_name, self.accessible.path

    @property
    def role(self):
        """The node's Role."""
        return self.accessible.get_role()

    @property
    def name(self):
        return self.accessible.get_name() or ""

    @property
    def description(self):
        return self.accessible.get_description() or ""

    @property
    def states(self):
        return {Atspi.StateType(state).value_nick
                for state in self.accessible.get_state_set().get_states()}

    @property
    def showing(self):
        return "showing" in self.states

    @property
    def visible(self):
        return "visible" in self.states

    @property
    def enabled(self):
        return "enabled" in self.states

    @property
    def checked(self):
        return "checked" in self.states

    @property
    def text(self):
        """The text interface's content where there is one, else the name."""
        text = self.accessible.get_text_iface()
        if text is None:
            return self.name
        # The Text interface's own functions: at-spi2-core 2.56's Accessible has a get_text() of
        # its own, which hides the interface's on the object.
        return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))

    def top_level(self):
        """The window (or dialog, or box) the node is in: its ancestor below the application."""
        node = self.accessible
        while node.get_parent() is not None and node.get_parent().get_role() != Role.APPLICATION:
            node = node.get_parent()
        return Node(node, self._accessibility)

    def children(self):
        return [Node(self.accessible.get_child_at_index(index), self._accessibility)
                for index in range(self.accessible.get_child_count())]

    def descendants(self):
        pending = self.children()
        while pending:
            node = pending.pop(0)
            yield node
            pending.extend(node.children())

    def actions(self):
        return [self.accessible.get_action_name(index)
                for index in range(self.accessible.get_n_actions())]

    def extents(self):
        """The node's place on the screen as a Geometry."""
        rect = self.accessible.get_extents(Atspi.CoordType.SCREEN)
        return Geometry(rect.x, rect.y, rect.width, rect.height)

    def centre(self):
        rect = self.extents()
        return rect.x + rect.width // 2, rect.y + rect.height // 2

    def press(self, action=0):
        """Runs an action (by index or name; the first is the press of a button).

        The call returns when the program's handler does: for a control whose handler opens a
        modal box, click it with the desktop's click_node instead.
        """
        index = self.actions().index(action) if isinstance(action, str) else action
        if not self.accessible.do_action(index):
            raise AssertionError(f"expected action {action!r} of {self} to run; it was refused")

    def search(self, role=None, name=None, description=None):
        """All descendants matching every given criterion: the role a Role, the name and the
        description a string or a compiled regex."""
        _check_role(role)

        def matches(value, wanted):
            if wanted is None:
                return True
            if hasattr(wanted, "fullmatch"):
                return bool(wanted.fullmatch(value))
            return value == wanted

        return [node for node in self.descendants()
                if (role is None or node.role == role) and matches(node.name, name)
                and matches(node.description, description)]

    def find(self, role=None, name=None, description=None, timeout=WAIT):
        """The one descendant matching; waits for it to appear."""
        _check_role(role)
        criteria = (("role", role.value_nick if role is not None else None), ("name", name),
                    ("description", description))
        wanted = ", ".join(f"{key} {value!r}" for key, value in criteria if value is not None)

        def found():
            nodes = self.search(role, name, description)
            if len(nodes) > 1:
                raise AssertionError(f"{len(nodes)} nodes match: {nodes}")
            return nodes[0] if nodes else None

        return self._accessibility.wait_for(
            found, lambda node: node is not None, timeout,
            expected=f"one accessible node with {wanted} under {self}")

    def __repr__(self):
        try:
            return f"<{self.role.value_nick} {self.name!r}>"
        except Exception:
            return "<gone accessible node>"


def _check_role(role):
    if role is not None and not isinstance(role, Role):
        raise TypeError(f"expected a Role (accessibility.Role.PUSH_BUTTON, say), not {role!r}: "
                        "the roles' display names differ between at-spi2-core versions")


class Accessibility(Part):
    """The accessibility bus of a desktop (at-spi-bus-launcher on its session bus) and the
    accessibility tree of the programs on it (gi.repository.Atspi)."""

    _bound = False  # the library binds itself to one accessibility bus per process

    def __init__(self, session, session_bus):
        super().__init__(session_bus)
        self.session = session
        self.session_bus = session_bus
        self.address = None
        self.atspi = Atspi
        self.names = None
        self._shown = []  # accessibles that became showing, in the order of their events
        self._recent = collections.deque(maxlen=8)  # the last events, for timeout messages
        self._changed = False
        self._listeners = []

    def start(self):
        session = self.session
        launcher = session.spawn("at-spi-bus-launcher",
                                 ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                  "--a11y=1"])

        def owned():
            # Asked before the launcher owns the name, the bus would answer that no service
            # has it: the desktop's bus starts none of the machine's.
            return "true" in session.run(["dbus-send", "--session", "--print-reply=literal",
                                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.a11y.Bus"])

        def address():
            return session.run(["dbus-send", "--session", "--print-reply=literal",
                                "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"]).strip()

        session.wait_up("at-spi-bus-launcher", launcher, owned,
                        "at-spi-bus-launcher to own org.a11y.Bus on the session bus")
        session.wait_up("at-spi-bus-launcher", launcher, address,
                        "org.a11y.Bus to give the accessibility bus address")
        self.address = address()
        # Only for this process: a Qt 6.4 program given AT_SPI_BUS_ADDRESS connects to that bus
        # but never registers with the registry, so it would stay out of the tree.
        session.set_environ(AT_SPI_BUS_ADDRESS=self.address)
        if Accessibility._bound:
            raise DesktopError("this process already used the accessibility bus of an earlier "
                               "desktop; run one desktop per test process")
        Accessibility._bound = True
        Atspi.init()
        self.names = NameChanges(self.address)
        self._listeners = [Atspi.EventListener.new(self._on_event)]
        for event in _CHANGES:
            self._listeners[0].register(event)
        # Asking for the desktop activates the registry daemon on the accessibility bus.
        session.wait_up("at-spi-bus-launcher", launcher,
                        lambda: Atspi.get_desktop(0) is not None
                        and Atspi.get_desktop(0).get_child_count() >= 0,
                        "the accessibility registry to answer")

    def close(self):
        if self.names is not None:
            self.names.close()

    def _on_event(self, event):
        self._changed = True
        # Only what the event carries: asking the program for more here could block.
        self._recent.append(f"<{event.type} {event.detail1} {event.source.path} "
                            f"taken in at {time.time() % 100:.3f}>")
        if event.type == "object:state-changed:showing" and event.detail1:
            self._shown.append(event.source)

    def last_events(self):
        """The last accessibility events taken in, and the last name changes (for timeouts)."""
        if self.names is None:
            return None
        self.pump()
        return (f"last accessibility events: [{', '.join(self._recent)}]\n"
                f"last accessible name changes: {self.names.log[-8:]}")

    def pump(self):
        """Takes in the events that arrived (they come through GLib's main loop)."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def idle(self, interval):
        """Waits until an accessibility event arrives, at most interval seconds."""
        self.pump()
        if self._changed:
            self._changed = False
            return
        expired = []
        source = GLib.timeout_add(max(1, int(interval * 1000)), lambda: expired.append(1))
        context = GLib.MainContext.default()
        while not (self._changed or expired):
            context.iteration(True)
        if not expired:
            GLib.source_remove(source)
        self._changed = False

    def wait_for(self, read, accept=bool, timeout=WAIT, interval=0.2, expected="the condition"):
        """wait_for that reads again whenever an accessibility event arrives (and at least
        every interval seconds, for changes that send none)."""
        return wait_for(read, accept, timeout, interval, expected, idle=self.idle)

    def mark(self):
        """A point in the stream of showing events, for wait_until_shown."""
        self.pump()
        return len(self._shown)

    def wait_until_shown(self, mark, role, pid=None, timeout=WAIT):
        """The first node of that Role shown after mark (by its pid's program, if given).

        Popup menus are not children of their application: only this event tells of them.
        """
        _check_role(role)

        def shown():
            self.pump()
            for accessible in self._shown[mark:]:
                with contextlib.suppress(Exception):  # gone again already
                    if accessible.get_role() == role and \
                            (pid is None or accessible.get_process_id() == pid):
                        accessible.get_application().set_cache_mask(self.atspi.Cache.NONE)
                        return Node(accessible, self)
            return None

        return self.wait_for(shown, lambda node: node is not None, timeout,
                             expected=f"a {role.value_nick} shown by pid {pid}")

    def applications(self):
        desktop = self.atspi.get_desktop(0)
        return [desktop.get_child_at_index(index) for index in range(desktop.get_child_count())]

    def application(self, pid=None, name=None, timeout=WAIT):
        """The application node of the program with that process id (or name)."""
        def find():
            self.pump()
            for app in self.applications():
                if app is None:
                    continue
                if (pid is None or app.get_process_id() == pid) and \
                        (name is None or app.get_name() == name):
                    # Read everything afresh: the cache would need a running GLib main loop.
                    app.set_cache_mask(self.atspi.Cache.NONE)
                    return Node(app, self)
            return None

        def seen():
            return [(app.get_name(), app.get_process_id()) for app in self.applications() if app]

        try:
            return self.wait_for(find, lambda node: node is not None, timeout,
                                 expected=f"an accessible application with pid {pid} name {name}")
        except AssertionError as error:
            raise AssertionError(f"{error}; applications on the bus: {seen()}") from None
