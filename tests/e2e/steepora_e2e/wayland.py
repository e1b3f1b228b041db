"""Wayland test desktops for end-to-end tests: the program on Qt's wayland platform under weston.

    with HeadlessWaylandDesktop() as desktop:
        program = desktop.start_program()
        item = desktop.tray.item(program)          # its StatusNotifierItem, read over D-Bus
        item.click("Options")                      # as a notification area's menu would
        picture = desktop.display.screenshot()

Both desktops are composed of parts (parts.py): a session bus, weston as the display (Weston),
the fake notification area (StatusNotifierHost) and the accessibility bus:
- HeadlessWaylandDesktop: weston's headless backend, drawing with pixman into memory. It has
  no input devices at all (no wl_seat), so nothing can be clicked or dragged there; the
  program is driven over AT-SPI and its tray menu over D-Bus.
- NestedWaylandDesktop: weston's X11 backend, its output a window on a private Xvfb. Weston
  reads the X pointer as its seat's pointer, so xdotool gives the Wayland programs real
  pointer input with real serials (needed for a compositor-driven window move).
Weston is started with --debug: in weston 10 that is what lets weston-screenshooter take
screenshots.

The notification area is a fake StatusNotifierWatcher (status_notifier_watcher.py) on the
session bus: Qt's QSystemTrayIcon on Wayland is a D-Bus StatusNotifierItem and counts as
available only while such a watcher says that a host is registered. Nothing draws the icon; a
test reads the item's images and menu over D-Bus (StatusNotifierItem) and chooses menu items
with com.canonical.dbusmenu's Event, as a real host does.

Runs on Debian's /usr/bin/python3 with gi.repository.Gio and GLib (python3-gi).
"""

import glob
import os
import re
import shutil
import socket
import time
import unittest
import warnings

import Xlib.X
import Xlib.display
import Xlib.error

from . import processes, x11
from .accessibility import Accessibility
from .buses import SessionBus, ask_bus, name_has_owner
from .parts import ComposedDesktop, Part
from .pictures import Geometry, Image
from .processes import DesktopError
from .session import Session
from .waiting import WAIT, wait_for

with warnings.catch_warnings():  # gi's importer warns about its own loader
    warnings.simplefilter("ignore", ImportWarning)
    from gi.repository import Gio, GLib

OUTPUT_WIDTH, OUTPUT_HEIGHT = 1024, 768  # the headless output
NESTED_WIDTH, NESTED_HEIGHT = 800, 600  # the nested output, at 0,0 of the larger X screen
BACKGROUND = (48, 48, 48)  # weston's desktop, plain, no panel
SOCKET_NAME = "wayland-steepora"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
X_DISPLAY_LINE = re.compile(r"xserver listening on display (:\d+)")
QT_WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"

WESTON_CONFIG = f"""\
[core]
idle-time=0

[shell]
background-color=0xff{BACKGROUND[0]:02x}{BACKGROUND[1]:02x}{BACKGROUND[2]:02x}
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none

[input-method]
path=
"""


def missing_pieces(xwayland=False):
    """Why a Wayland desktop (with XWayland, if asked) cannot run here, or None when it can."""
    if xwayland and shutil.which("Xwayland") is None:
        return "Xwayland is not installed (Debian package xwayland)"
    if shutil.which("weston") is None:
        return "weston is not installed (scripts/install-deps.sh installs it)"
    if shutil.which("weston-screenshooter") is None:
        return "weston-screenshooter is not installed (Debian package weston)"
    if not glob.glob(QT_WAYLAND_PLUGIN):
        return "Qt's wayland platform plugin is missing (Debian package qt6-wayland)"
    return None


def enter_or_skip(test_class, desktop):
    """Enters the desktop for the test class's tests, or skips them when weston cannot run on
    this machine (a failure of any other piece of the desktop fails them as usual)."""
    reason = missing_pieces(desktop.display.xwayland)
    if reason:
        raise unittest.SkipTest(reason)
    try:
        return test_class.enterClassContext(desktop)
    except DesktopError as error:
        if str(error).startswith("weston"):
            raise unittest.SkipTest(f"weston cannot run on this machine: {error}") from None
        raise


def bounding_box(picture, predicate):
    """The smallest Geometry holding every pixel whose colour satisfies predicate, or None."""
    rows = [y for y in range(picture.height)
            if any(predicate(picture.pixel(x, y)) for x in range(picture.width))]
    if not rows:
        return None
    columns = [x for x in range(picture.width)
               if any(predicate(picture.pixel(x, y)) for y in rows)]
    return Geometry(columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1)


def windows_box(picture):
    """Where the picture shows anything but the plain desktop (drawn in exactly BACKGROUND):
    the windows, all together; None when it shows none."""
    stride = 3 * picture.width
    plain = int.from_bytes(bytes(BACKGROUND) * picture.width, "big")
    left, right, rows = stride, -1, []
    for y in range(picture.height):
        # The bits in which the row differs from a plain one; its first and last such byte.
        differs = int.from_bytes(picture.pixels[y * stride:(y + 1) * stride], "big") ^ plain
        if differs:
            rows.append(y)
            left = min(left, stride - 1 - (differs.bit_length() - 1) // 8)
            right = max(right, stride - 1 - ((differs & -differs).bit_length() - 1) // 8)
    if not rows:
        return None
    return Geometry(left // 3, rows[0], right // 3 - left // 3 + 1, rows[-1] - rows[0] + 1)


class IconImage:
    """One picture of a StatusNotifierItem's IconPixmap (ARGB32, network byte order)."""

    def __init__(self, width, height, argb):
        self.width = width
        self.height = height
        self.argb = bytes(argb)

    def opaque_colours(self):
        return [tuple(self.argb[i + 1:i + 4]) for i in range(0, len(self.argb), 4)
                if self.argb[i] >= 128]

    def share(self, predicate):
        """The fraction of the opaque pixels whose (r, g, b) satisfies predicate."""
        colours = self.opaque_colours()
        return sum(1 for colour in colours if predicate(colour)) / max(len(colours), 1)

    def __repr__(self):
        return f"<IconImage {self.width}x{self.height}>"


class StatusNotifierItem:
    """A program's tray item on the session bus, read and worked as a notification area does."""

    def __init__(self, connection, address):
        self.connection = connection
        self.address = address  # as the watcher lists it: bus name + object path
        slash = address.index("/")
        self.bus_name, self.path = address[:slash], address[slash:]

    def property(self, name):
        reply = self.connection.call_sync(
            self.bus_name, self.path, "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", (ITEM_INTERFACE, name)), GLib.VariantType("(v)"),
            Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def icon_images(self):
        """The pictures of IconPixmap, in the order the item gives them."""
        return [IconImage(width, height, data) for width, height, data in
                self.property("IconPixmap")]

    def icon_image(self, size):
        images = [image for image in self.icon_images() if (image.width, image.height) == size]
        if not images:
            raise AssertionError(f"expected a {size[0]}x{size[1]} picture in IconPixmap, it has "
                                 f"{self.icon_images()}")
        return images[0]

    def menu(self):
        """The menu's entries from top to bottom: dicts of id, type ("standard" or
        "separator"), label, enabled and checked (dbusmenu's toggle-state)."""
        reply = self.connection.call_sync(
            self.bus_name, self.property("Menu"), MENU_INTERFACE, "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
        _, (_, _, children) = reply.unpack()
        entries = []
        for item_id, properties, _ in children:
            entries.append({
                "id": item_id,
                "type": properties.get("type", "standard"),
                "label": properties.get("label", ""),
                "enabled": properties.get("enabled", True),
                "checked": properties.get("toggle-state", 0) == 1,
            })
        return entries

    def captions(self):
        """{label: (enabled, checked)} of the menu's items (separators left out)."""
        return {entry["label"]: (entry["enabled"], entry["checked"]) for entry in self.menu()
                if entry["type"] != "separator"}

    def click(self, label):
        """Chooses the menu item with that label, as a host does when the user clicks it.

        Sent without waiting for an answer: the program answers only once the item's command
        has returned, and a command may open a modal box first.
        """
        (item_id,) = [entry["id"] for entry in self.menu() if entry["label"] == label]
        message = Gio.DBusMessage.new_method_call(self.bus_name, self.property("Menu"),
                                                  MENU_INTERFACE, "Event")
        message.set_body(GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0),
                                                 int(time.time()) & 0xFFFFFFFF)))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self.connection.send_message(message, Gio.DBusSendMessageFlags.NONE)
        self.connection.flush_sync(None)

    def __repr__(self):
        return f"<StatusNotifierItem {self.address}>"


class Weston(Part):
    """The Wayland display of a desktop: weston, with its headless backend (drawing with pixman
    into memory), or with its X11 backend as a window at the top left of the host display.

    With xwayland, weston listens on an X display of its own (x_display, ":N") and starts
    Xwayland there when the first X client connects; the programs then get DISPLAY beside
    WAYLAND_DISPLAY and no QT_QPA_PLATFORM, as in a desktop's Wayland session."""

    def __init__(self, session, width, height, host=None, xwayland=False):
        super().__init__(host)
        self.session = session
        self.width, self.height = width, height
        self.host = host  # an x11.Display, for the X11 backend
        self.xwayland = xwayland
        self.socket = None
        self.x_display = None
        self._shots = 0

    def start(self):
        session = self.session
        config = session.path("weston.ini")
        with open(config, "w") as file:
            file.write(WESTON_CONFIG)
        backend = "x11-backend.so" if self.host else "headless-backend.so"
        argv = ["weston", f"--backend={backend}", f"--socket={SOCKET_NAME}",
                f"--width={self.width}", f"--height={self.height}", "--use-pixman",
                f"--config={config}", "--idle-time=0", "--debug"]
        weston = session.spawn("weston", argv + (["--xwayland"] if self.xwayland else []))
        socket_path = session.path("run", SOCKET_NAME)

        def answering():
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                probe.connect(socket_path)
            return True

        session.wait_up("weston", weston, lambda: os.path.exists(socket_path) and answering(),
                        f"weston to listen on {socket_path}")
        self.socket = SOCKET_NAME
        session.env["WAYLAND_DISPLAY"] = SOCKET_NAME
        if self.xwayland:
            session.wait_up("weston", weston, self._read_x_display,
                            "weston's X display for Xwayland")
        # The bottom right corner: weston's pointer, where there is one, starts at the top left.
        session.wait_up("weston", weston,
                        lambda: self.screenshot().pixel(self.width - 1,
                                                        self.height - 1) == BACKGROUND,
                        f"weston's desktop drawn in {BACKGROUND}")

    def _read_x_display(self):
        with open(self.session.path("logs", "weston.log"), errors="replace") as log:
            match = X_DISPLAY_LINE.search(log.read())
        self.x_display = match and match.group(1)
        return self.x_display is not None

    def xwayland_pids(self):
        """The Xwayland servers weston runs now (started at the first X client's connection)."""
        weston = self.session.helper("weston").pid
        return [pid for pid in processes.children(weston) if processes.command_name(pid)
                == "Xwayland"]

    def x_windows_of(self, pid):
        """The ids of the windows on weston's X display that the process made (by _NET_WM_PID,
        which Qt sets on each of its windows); connecting starts Xwayland if it is not up."""
        connection = Xlib.display.Display(self.x_display)
        try:
            pid_atom = connection.intern_atom("_NET_WM_PID")
            found, unseen = [], [connection.screen().root]
            while unseen:
                try:
                    children = unseen.pop().query_tree().children
                except Xlib.error.BadWindow:
                    continue  # gone meanwhile
                for child in children:
                    try:
                        owner = child.get_full_property(pid_atom, Xlib.X.AnyPropertyType)
                    except Xlib.error.BadWindow:
                        continue
                    if owner is not None and list(owner.value) == [pid]:
                        found.append(child.id)
                    unseen.append(child)
            return found
        finally:
            connection.close()

    def program_env(self):
        if self.xwayland:
            return {"QT_QPA_PLATFORM": None, "WAYLAND_DISPLAY": self.socket,
                    "DISPLAY": self.x_display}
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.socket, "DISPLAY": None}

    def screenshot(self):
        """The whole output as an Image: taken by weston-screenshooter, or cut from the host
        display."""
        if self.host is not None:
            return self.host.screenshot().crop(Geometry(0, 0, self.width, self.height))
        self._shots += 1
        folder = self.session.path(f"shot{self._shots}")
        os.makedirs(folder)
        try:
            self.session.run(["weston-screenshooter"], cwd=folder)
            (png,) = glob.glob(os.path.join(folder, "*.png"))
            return Image.open(png)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class StatusNotifierItems(Part):
    """The items registered with the session's StatusNotifierWatcher, whoever serves it, read
    over D-Bus. draws_icons: whether a notification area shows them on the screen."""

    draws_icons = False

    def __init__(self, session, session_bus):
        super().__init__(session_bus)
        self.session = session
        self.session_bus = session_bus

    def watcher_property(self, name):
        reply = self.session_bus.connection.call_sync(
            WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", (WATCHER_NAME, name)), GLib.VariantType("(v)"),
            Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def registered_items(self):
        """The items the watcher lists (bus name + object path), oldest first."""
        return self.watcher_property("RegisteredStatusNotifierItems")

    def program_items(self, program):
        """The registered items that belong to the program's process."""
        return self.items_of(program.pid)

    def items_of(self, pid):
        """The registered items that belong to the process pid."""
        bus = self.session_bus.connection
        items = []
        for address in self.registered_items():
            try:
                bus_name = address.split("/", 1)[0]
                if ask_bus(bus, "GetConnectionUnixProcessID", bus_name, "(u)") == pid:
                    items.append(StatusNotifierItem(bus, address))
            except GLib.Error:
                pass  # its connection is gone already
        return items

    def item(self, program, timeout=WAIT):
        """The program's one item registered with the watcher; waits for it."""
        items = wait_for(lambda: self.program_items(program), bool, timeout,
                         expected=f"a StatusNotifierItem of pid {program.pid} registered with "
                                  "the watcher")
        if len(items) > 1:
            raise AssertionError(f"expected one item of pid {program.pid}, found {items}")
        return items[0]


class StatusNotifierHost(StatusNotifierItems):
    """The notification area of a Wayland desktop: the fake StatusNotifierWatcher on the
    session bus, and the programs' items registered with it, read over D-Bus."""

    def start(self, host=True):
        """Starts the fake StatusNotifierWatcher; host=False makes it say that no host (nothing
        that shows icons) is registered."""
        session = self.session
        argv = ["/usr/bin/python3", "-B", "-m", "steepora_e2e.status_notifier_watcher"]
        watcher = session.spawn("watcher", argv + ([] if host else ["--no-host"]),
                                dict(session.env, PYTHONPATH=PACKAGE_PARENT))
        session.wait_up("watcher", watcher,
                        lambda: name_has_owner(self.session_bus.connection, WATCHER_NAME),
                        f"{WATCHER_NAME} owned on the session bus")
        return watcher

    def stop(self):
        self.session.stop_helpers("watcher")
        wait_for(lambda: name_has_owner(self.session_bus.connection, WATCHER_NAME),
                 lambda owned: not owned,
                 expected=f"no owner of {WATCHER_NAME} once the watcher stopped")


class HeadlessWaylandDesktop(ComposedDesktop):
    """A private Wayland desktop: a session bus, weston's headless backend as the display,
    the accessibility bus (unless accessibility=False) and the fake notification area
    (unless tray=False: tray.start() starts it later). It has no input devices (no wl_seat).

    Use it as a context manager; it raises DesktopError when weston does not come up. The
    programs started on it run on Qt's wayland platform, or with xwayland as in a session with
    XWayland (see Weston).
    """

    def __init__(self, tray=True, accessibility=True, xwayland=False):
        session = Session()
        self.session_bus = SessionBus(session)
        self.display = Weston(session, OUTPUT_WIDTH, OUTPUT_HEIGHT, xwayland=xwayland)
        self.tray = StatusNotifierHost(session, self.session_bus)
        self.accessibility = Accessibility(session, self.session_bus) if accessibility else None
        super().__init__(session, [self.session_bus, self.display, self.tray if tray else None,
                                   self.accessibility])


class NestedWaylandDesktop(ComposedDesktop):
    """Weston with its X11 backend: its output is an 800 x 600 window at the top left corner of
    a private Xvfb screen (host_display, with no window manager), and the X pointer (moved by
    XTEST) is its seat's pointer; a session bus, the accessibility bus and the fake
    notification area as on the headless desktop.

    Weston takes the pointer's position from X only when the pointer enters its window and
    follows it by relative motion after that; pointer_at() therefore enters anew each time.
    """

    OUTSIDE = (NESTED_WIDTH + 100, NESTED_HEIGHT + 100)  # on the X screen, beside the output

    def __init__(self, tray=True, accessibility=True, xwayland=False):
        session = Session()
        self.session_bus = SessionBus(session)
        self.host_display = x11.Display(session)
        self.display = Weston(session, NESTED_WIDTH, NESTED_HEIGHT, host=self.host_display,
                              xwayland=xwayland)
        self.tray = StatusNotifierHost(session, self.session_bus)
        self.accessibility = Accessibility(session, self.session_bus) if accessibility else None
        super().__init__(session, [self.session_bus, self.host_display, self.display,
                                   self.tray if tray else None, self.accessibility])

    def pointer_at(self, x, y, entries=None):
        """Puts the seat's pointer at (x, y) of the output.

        entries: a count of the pointer's entries into a program's surface (read from its
        WAYLAND_DEBUG log, say) when (x, y) is on it; the pointer is there once it grew.
        """
        before = entries() if entries else None
        self.host_display.move_mouse(*self.OUTSIDE)
        time.sleep(0.1)
        self.host_display.move_mouse(x, y)
        if entries:
            wait_for(entries, lambda count: count > before, interval=0.05,
                     expected=f"the pointer to enter the program's surface at {x, y}")
        else:
            time.sleep(0.1)

    def drag_on_output(self, start, end, steps=10, pause=0.05, entries=None):
        """Presses the left button at start, moves to end in steps, releases there (entries:
        as for pointer_at)."""
        self.pointer_at(*start, entries=entries)
        pointer = self.host_display
        pointer.mouse_down()
        try:
            time.sleep(pause)
            pointer.move_mouse_in_steps(start, end, steps, pause)
            time.sleep(pause)
        finally:
            pointer.mouse_up()
        time.sleep(0.2)
