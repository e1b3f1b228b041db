"""The X display of a test desktop, a part of it: Xvfb, its windows as the X server tells of
them, input by XTEST, and screenshots.

WindowEvents watches the root window from before any program starts: the window manager's
frames mapped and unmapped, windows reparented (into a frame, into the notification area) and
the root's property changes. Every wait for a window reads what came, so a window that is
shown for a moment is seen by its event even when the machine is too busy to look in time.
"""

import contextlib
import os
import select
import threading
import time
from typing import NamedTuple

import Xlib.display
import Xlib.error
from PIL import ImageGrab
from Xlib import X, Xatom
from Xlib.ext import xtest

from .parts import Part
from .pictures import Geometry, Image
from .processes import DesktopError
from .waiting import START_TIMEOUT, WAIT, timed_out, wait_for

SCREEN_WIDTH = 1024
SCREEN_HEIGHT = 768
_BUTTONS = {1: 1, 2: 2, 3: 3}
X_ERRORS = (Xlib.error.XError, Xlib.error.BadWindow, Xlib.error.BadDrawable)


def _close(display):
    """Closes a connection to the X server; one the server cut (it died) is closed already."""
    with contextlib.suppress(Xlib.error.ConnectionClosedError):
        display.close()


class WindowEvent(NamedTuple):
    kind: str  # "shown", "hidden", "reparented"
    window: int  # the client window (not the window manager's frame)
    parent: int  # its parent at the time (the frame, the root or a tray's socket)
    received: float  # time.time() when this process read the event
    server_time: float  # time.time() of the window manager's last root property change
    # before it (it takes a window in just before it maps its frame), else received
    synthetic: bool = False  # sent by a program (an unmap: it withdrew the window, ICCCM 4.1.4)

    def __repr__(self):
        sent = " (sent)" if self.synthetic else ""
        return (f"<{self.kind}{sent} {self.window:#x} in {self.parent:#x} "
                f"at {self.received % 100:.3f}>")


def _server_moment(milliseconds):
    """The wall-clock moment of an X server timestamp: the server counts the monotonic clock's
    milliseconds, modulo 2**32."""
    now = time.monotonic()
    difference = (milliseconds - int(now * 1000)) % (1 << 32)
    if difference >= 1 << 31:
        difference -= 1 << 32
    return time.time() + difference / 1000


class WindowEvents:
    """What happened to the display's top-level windows, in order, read by a thread of its
    own on a connection of its own."""

    def __init__(self, display_name):
        self._display = Xlib.display.Display(display_name)
        self._root = self._display.screen().root
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self._display.sync()
        self.log = []
        self._client_of = {}  # the window manager's frame (or a socket): the window inside
        self._server_time = None
        self._condition = threading.Condition()
        self._stopping = False
        self._thread = threading.Thread(target=self._run, name="x-events", daemon=True)
        self._thread.start()

    def close(self):
        self._stopping = True
        self._thread.join(5.0)
        _close(self._display)

    def _run(self):
        with contextlib.suppress(Xlib.error.ConnectionClosedError):  # the X server is gone
            while not self._stopping:
                if self._display.pending_events():
                    self._read(self._display.next_event())
                else:
                    select.select([self._display], [], [], 0.2)

    def _read(self, event):
        root = self._root.id
        received = time.time()
        if event.type == X.PropertyNotify:
            self._server_time = _server_moment(event.time)
            return
        if getattr(event, "event", None) is None or event.event.id != root:
            return
        window = event.window.id
        moment = self._server_time if self._server_time is not None else received
        if event.type == X.ReparentNotify:
            parent = event.parent.id
            if parent != root:
                self._client_of[parent] = window
            self._server_time = None  # later root changes are this window's
            self._add(WindowEvent("reparented", window, parent, received, received))
        elif event.type == X.MapNotify:
            self._add(WindowEvent("shown", self._client_of.get(window, window), window,
                                  received, min(moment, received)))
        elif event.type == X.UnmapNotify:
            # A program that withdraws a window it mapped tells the root window by an unmap of
            # its own (Qt does at every hide), also when the window manager never got to map
            # it: then this is the only sign of it.
            self._add(WindowEvent("hidden", self._client_of.get(window, window), window,
                                  received, received, bool(event.send_event)))
        elif event.type == X.DestroyNotify:
            self._client_of.pop(window, None)

    def _add(self, entry):
        with self._condition:
            self.log.append(entry)
            self._condition.notify_all()

    def mark(self):
        """A place in the log: waits given it look only at what came after."""
        with self._condition:
            return len(self.log)

    def last(self, count=8, since=0):
        """The last count events logged (after the mark since)."""
        with self._condition:
            return self.log[since:][-count:]

    def idle(self, interval):
        """Waits until a new event is logged, at most interval seconds."""
        with self._condition:
            count = len(self.log)
            self._condition.wait_for(lambda: len(self.log) != count, interval)

    def wait(self, accept, since, timeout=WAIT, expected="a window event"):
        """The first logged event after since that accept(event) takes; waits for it."""
        deadline = time.monotonic() + timeout
        index = since
        while True:
            with self._condition:
                entries = self.log[index:]
                index = len(self.log)
            for entry in entries:
                if accept(entry):
                    return entry
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise timed_out(timeout, expected, f"{self.last(since=since)} (since the mark)")
            with self._condition:
                self._condition.wait_for(lambda: len(self.log) != index, min(remaining, 1.0))


class Display(Part):
    """The X display of a desktop: Xvfb, its windows as the X server tells of them
    (WindowEvents), input by XTEST, and screenshots."""

    def __init__(self, session):
        super().__init__()
        self.session = session
        self.name = None  # ":N"
        self.x = None
        self.root = None
        self.events = None
        self._panels = []  # callables giving the windows of panels (a notification area)

    def start(self):
        session = self.session
        reading, writing = os.pipe()
        try:
            # Xvfb picks a free display number itself and writes it once it accepts clients.
            server = session.spawn("xvfb", ["Xvfb", "-displayfd", str(writing), "-screen", "0",
                                            f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten",
                                            "tcp", "-dpi", "96", "-noreset"],
                                   pass_fds=(writing,))
            os.close(writing)
            writing = None
            number = b""
            deadline = time.monotonic() + START_TIMEOUT
            while not number.endswith(b"\n"):
                left = max(0.0, deadline - time.monotonic())
                ready, _, _ = select.select([reading], [], [], left)
                chunk = os.read(reading, 16) if ready else b""
                if not chunk:
                    raise DesktopError(f"Xvfb gave no display number (status {server.poll()}):\n"
                                       + session.log_tail("xvfb"))
                number += chunk
        finally:
            os.close(reading)
            if writing is not None:
                os.close(writing)
        self.name = f":{int(number)}"
        session.env["DISPLAY"] = self.name
        session.set_environ(DISPLAY=self.name)
        self.x = Xlib.display.Display(self.name)
        self.root = self.x.screen().root
        self.events = WindowEvents(self.name)

    def close(self):
        if self.events is not None:
            self.events.close()
            self.events = None
        if self.x is not None:
            _close(self.x)
            self.x = None

    def program_env(self):
        return {"QT_QPA_PLATFORM": "xcb"}

    def last_events(self):
        return None if self.events is None else f"last X events: {self.events.last()}"

    def kill_server(self):
        """Kills Xvfb as a crash would; whatever else runs on it is left alone."""
        server = self.session.helper("xvfb")
        server.kill()
        server.wait(timeout=WAIT)

    def add_panel(self, windows):
        """Leaves the windows that windows() gives (a notification area's, holding programs'
        icons) out of the programs' windows."""
        self._panels.append(windows)

    # -- X requests ---------------------------------------------------------------------------

    def _window(self, wid):
        return self.x.create_resource_object("window", wid)

    def atom(self, name):
        return self.x.intern_atom(name)

    def _property(self, window, name, kind=X.AnyPropertyType):
        reply = window.get_full_property(self.atom(name), kind)
        return None if reply is None else reply.value

    def root_property(self, name):
        return self._property(self.root, name)

    def selection_owner(self, selection):
        """The window owning the selection, 0 when none does."""
        owner = self.x.get_selection_owner(self.atom(selection))
        return owner if isinstance(owner, int) else owner.id

    # -- windows ----------------------------------------------------------------------------

    def window_title(self, wid):
        window = self._window(wid)
        name = self._property(window, "_NET_WM_NAME", self.atom("UTF8_STRING"))
        if name is None:
            name = self._property(window, "WM_NAME", Xatom.STRING)
        if name is None:
            return ""
        return name.decode("utf-8", "replace") if isinstance(name, bytes) else name

    def text_property(self, wid, name):
        """The text of a window's property, None when unset."""
        value = self._property(self._window(wid), name)
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else value

    def window_pid(self, wid):
        pid = self._property(self._window(wid), "_NET_WM_PID", Xatom.CARDINAL)
        return int(pid[0]) if pid else None

    def _ancestors(self, wid):
        """The windows above wid, its parent first, up to (without) the root window."""
        chain = []
        while True:
            tree = self._window(wid).query_tree()
            if tree.parent.id in (0, tree.root.id):
                return chain
            wid = tree.parent.id
            chain.append(wid)

    def _all_windows(self):
        """Every window below the root, with its chain of ancestors (parent first)."""
        pending = [(child.id, ()) for child in self.root.query_tree().children]
        while pending:
            wid, ancestors = pending.pop()
            yield wid, ancestors
            try:
                children = self._window(wid).query_tree().children
            except X_ERRORS:
                continue  # gone meanwhile
            pending.extend((child.id, (wid, *ancestors)) for child in children)

    def _program_windows(self, pid=None, only_visible=True):
        """(window id, ancestors) of the windows of process pid (by _NET_WM_PID), or without a
        pid of every window with a title, in the order of their ids."""
        found = []
        for wid, ancestors in self._all_windows():
            try:
                if pid is None and not self.window_title(wid):
                    continue
                if pid is not None and self.window_pid(wid) != pid:
                    continue
                if only_visible and not self.is_viewable(wid):
                    continue
            except X_ERRORS:
                continue
            found.append((wid, ancestors))
        return sorted(found)

    def windows(self, title=None, pid=None, only_visible=True):
        """Ids of the program windows (not tray icons) with exactly that title and pid."""
        tray = set().union(*(windows() for windows in self._panels))
        result = []
        for wid, ancestors in self._program_windows(pid, only_visible):
            if tray.intersection(ancestors) or wid in tray:
                continue
            try:
                if title is None or self.window_title(wid) == title:
                    result.append(wid)
            except X_ERRORS:
                continue
        return result

    def visible_window_ids(self, title, pid=None):
        """Ids of the viewable windows with exactly that title (tray icons are none)."""
        return self.windows(title, pid)

    def find_window(self, title, pid=None, timeout=WAIT, only_visible=True):
        """The one visible top-level window with that title (and pid); waits for it."""
        ids = wait_for(lambda: self.windows(title, pid, only_visible), bool, timeout,
                       interval=0.5, idle=self.events.idle,
                       expected=f"a {'visible ' if only_visible else ''}window titled {title!r}"
                                f" of pid {pid}")
        if len(ids) > 1:
            raise AssertionError(f"expected one window titled {title!r}, found {len(ids)}: {ids}")
        return ids[0]

    def _is(self, wid, title, pid):
        try:
            return (pid is None or self.window_pid(wid) == pid) and \
                (title is None or self.window_title(wid) == title)
        except X_ERRORS:
            return False

    def wait_until_shown(self, title, pid=None, since=0, timeout=WAIT):
        """The first time after the mark since that a window with that title (and pid) was
        mapped, as a WindowEvent: caught by its event, even if it is hidden again already."""
        return self.events.wait(lambda event: event.kind == "shown"
                                and self._is(event.window, title, pid), since, timeout,
                                expected=f"a window titled {title!r} of pid {pid} shown")

    def wait_until_hidden(self, wid, since=0, timeout=WAIT, what=None):
        """The first time after the mark since that the window was unmapped (or its frame
        was), as a WindowEvent."""
        return self.events.wait(lambda event: event.kind == "hidden" and event.window == wid,
                                since, timeout, expected=what or f"window {wid:#x} hidden")

    def wait_until_viewable(self, wid, viewable=True, timeout=WAIT, what=None):
        """Waits until the window is viewable (or, viewable=False, no longer is)."""
        wait_for(lambda: self.is_viewable(wid), lambda seen: seen == viewable, timeout,
                 interval=0.5, idle=self.events.idle,
                 expected=what or f"window {wid:#x} {'' if viewable else 'not '}viewable")

    def watch_for_window(self, title, pid=None, timeout=WAIT, since=None):
        """Waits until a window with that title is viewable (shown after since, a mark of
        self.events, if given) and tells when that happened.

        Returns (window id, missed, seen): wall-clock times (time.time()) between which the
        window was mapped: the window manager's taking it in, by the X server's clock, and
        this process reading the event.
        """
        if since is None:
            current = self.windows(title, pid)
            if current:
                now = time.time()
                return current[0], now, now
            since = self.events.mark()
            current = self.windows(title, pid)  # shown before the mark was taken
            if current:
                now = time.time()
                return current[0], now, now
        event = self.wait_until_shown(title, pid, since, timeout)
        return event.window, event.server_time, event.received

    def stacking(self):
        """The managed windows from the bottom to the top (_NET_CLIENT_LIST_STACKING)."""
        return [int(wid) for wid in self.root_property("_NET_CLIENT_LIST_STACKING") or []]

    def is_viewable(self, wid):
        return self._window(wid).get_attributes().map_state == X.IsViewable

    def is_override_redirect(self, wid):
        """Whether the window bypasses the window manager (a popup menu, a tooltip)."""
        return bool(self._window(wid).get_attributes().override_redirect)

    def window_geometry(self, wid):
        """Absolute position and size of the window's own (client) area."""
        window = self._window(wid)
        size = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return Geometry(-origin.x, -origin.y, size.width, size.height)

    def window_centre(self, wid):
        geometry = self.window_geometry(wid)
        return geometry.x + geometry.width // 2, geometry.y + geometry.height // 2

    def outer_geometry(self, wid):
        """Geometry of the window with the window manager's frame around it."""
        ancestors = self._ancestors(wid)
        return self.window_geometry(ancestors[-1] if ancestors else wid)

    def frame_extents(self, wid):
        """(left, right, top, bottom) from _NET_FRAME_EXTENTS, None when not set."""
        value = self._property(self._window(wid), "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        return None if value is None else tuple(int(part) for part in value)

    def net_wm_state(self, wid):
        """The atom names in the window's _NET_WM_STATE."""
        value = self._property(self._window(wid), "_NET_WM_STATE", Xatom.ATOM) or []
        return [self.x.get_atom_name(atom) for atom in value]

    def activate(self, wid):
        self.session.run(["xdotool", "windowactivate", "--sync", str(wid)])

    def close_window(self, wid):
        """Asks the window to close, as the window manager's close command does."""
        self.session.run(["wmctrl", "-i", "-c", hex(wid)])

    # -- mouse and keyboard ----------------------------------------------------------------

    def move_mouse(self, x, y):
        target = (min(max(x, 0), SCREEN_WIDTH - 1), min(max(y, 0), SCREEN_HEIGHT - 1))
        xtest.fake_input(self.x, X.MotionNotify, x=target[0], y=target[1])
        self.x.sync()
        wait_for(self.mouse_position, lambda seen: seen == target, interval=0.005,
                 expected=f"the mouse pointer at {target}")

    def mouse_position(self):
        pointer = self.root.query_pointer()
        return pointer.root_x, pointer.root_y

    def mouse_down(self, button=1):
        xtest.fake_input(self.x, X.ButtonPress, _BUTTONS[button])
        self.x.sync()

    def mouse_up(self, button=1):
        xtest.fake_input(self.x, X.ButtonRelease, _BUTTONS[button])
        self.x.sync()

    def click(self, x, y, button=1):
        self.move_mouse(x, y)
        self.mouse_down(button)
        self.mouse_up(button)

    def double_click(self, x, y, button=1):
        self.click(x, y, button)
        time.sleep(0.08)
        self.mouse_down(button)
        self.mouse_up(button)

    def move_mouse_in_steps(self, start, end, steps=10, pause=0.03):
        (x0, y0), (x1, y1) = start, end
        for step in range(1, steps + 1):
            self.move_mouse(round(x0 + (x1 - x0) * step / steps),
                            round(y0 + (y1 - y0) * step / steps))
            time.sleep(pause)

    def drag(self, start, end, button=1, steps=10, pause=0.03):
        """Presses at start, moves to end in steps, releases there."""
        self.move_mouse(*start)
        self.mouse_down(button)
        try:
            time.sleep(pause)
            self.move_mouse_in_steps(start, end, steps, pause)
            time.sleep(pause)
        finally:
            self.mouse_up(button)

    def key(self, *keys, window=None):
        """Presses keys (xdotool names, e.g. "alt+F4"), in the given window if one is named."""
        if window is not None:
            self.activate(window)
            # The keys go to the window that has the keyboard (openbox acts on the close
            # keystroke for that one), and the activation waits only for _NET_ACTIVE_WINDOW.
            wait_for(lambda: getattr(self.x.get_input_focus().focus, "id", None),
                     lambda focus: focus == window,
                     interval=0.01, expected=f"the keyboard focus on window {window:#x}")
        self.session.run(["xdotool", "key", *keys])

    def type_text(self, text, delay_ms=40):
        """Types text, one keystroke per character."""
        self.session.run(["xdotool", "type", "--delay", str(delay_ms), "--", text])

    def click_node(self, node, button=1):
        """Clicks the middle of an accessible node with the mouse, once its window is placed."""
        self.wait_until_placed(node)
        self.click(*node.centre(), button=button)

    def wait_until_placed(self, node, timeout=WAIT):
        """Waits until the window holding an accessible node is where the program thinks it is:
        mapped in the window manager's frame (which openbox gives _NET_FRAME_EXTENTS), and its
        place on the screen the one its accessible window tells. Until the program has read
        the place the window manager gave a new window, its nodes tell the place it asked for.
        Returns the window's id."""
        window = node.top_level()
        pid = window.accessible.get_process_id()

        def placed():
            """The window's id once placed; until then what was seen, as a text."""
            extents = window.extents()
            seen = []
            for wid in self.windows(pid=pid, only_visible=False):
                with contextlib.suppress(*X_ERRORS):
                    framed = bool(self._ancestors(wid)) and self.frame_extents(wid) is not None
                    geometry = self.window_geometry(wid)
                    viewable = self.is_viewable(wid)
                    if viewable and framed and geometry == extents:
                        return wid
                    seen.append(f"{wid:#x} {self.window_title(wid)!r} {tuple(geometry)}"
                                f"{'' if viewable else ' unmapped'}"
                                f"{' framed' if framed else ''}")
            return f"{window} at {tuple(extents)}; the program's windows: {seen}"

        return wait_for(placed, lambda found: isinstance(found, int), timeout, interval=0.05,
                        idle=self.events.idle, expected=f"the window of {window} placed by "
                                                        "the window manager")

    # -- pictures ---------------------------------------------------------------------------

    def screenshot(self):
        """The whole screen as an Image."""
        return Image(ImageGrab.grab(xdisplay=self.name))

    def window_picture(self, wid):
        """What the window shows on the screen now (its own area, without the frame)."""
        return self.screenshot().crop(self.window_geometry(wid))
