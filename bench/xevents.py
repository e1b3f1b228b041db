"""When windows become viewable on an X display, and when they are first painted whole, seen
through the X server's events (no polling).

    watcher = WindowWatcher(desktop.display.name)       # before the programs start
    since = watcher.mark()
    ...                                          # a program starts
    shown = watcher.wait(lambda e: e.kind == VIEWABLE and e.pid == pid and e.in_tray, since)
    painted = watcher.wait(lambda e: e.kind == PAINTED and e.pid == pid, since)

Every window created on the root window after the watcher starts is followed, on a connection
and a thread of the watcher's own (those of the end-to-end harness's x11.WindowEvents). The
moment one becomes viewable (itself and all its ancestors mapped) a VIEWABLE event is logged;
from then on the X Damage extension reports every rectangle drawn into it, and the moment those
rectangles, since the map, cover the whole window a PAINTED event is logged: its first complete
paint. Each event carries the wall-clock and
monotonic time at which the X event was read.
"""

import contextlib
import time
from typing import NamedTuple

import Xlib.error
from steepora_e2e.x11 import WindowEvents
from Xlib import X, Xatom
from Xlib.ext import damage

VIEWABLE, PAINTED = "viewable", "painted"
_ERRORS = (Xlib.error.XError, Xlib.error.BadWindow, Xlib.error.BadDrawable)


class WindowEvent(NamedTuple):
    kind: str         # VIEWABLE or PAINTED
    window: int
    pid: int          # its _NET_WM_PID, 0 without
    title: str
    in_tray: bool     # inside trayer (an icon embedded in the notification area)
    wall: float       # time.time() when the X event was read
    monotonic: float  # time.monotonic() at the same moment


class _Coverage:
    """Which pixels of a window were drawn since it was mapped."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rows = [bytearray(width) for _ in range(height)]
        self.left = width * height

    def add(self, x, y, width, height):
        right, bottom = min(x + width, self.width), min(y + height, self.height)
        x, y = max(x, 0), max(y, 0)
        if right <= x:
            return
        for row in self.rows[y:bottom]:
            self.left -= (right - x) - sum(row[x:right])
            row[x:right] = b"\1" * (right - x)

    @property
    def complete(self):
        return self.left <= 0


class WindowWatcher(WindowEvents):
    """The harness's watcher of the root window (x11.WindowEvents: its thread, log, mark() and
    wait()), reading the events of the windows created since it started instead."""

    def __init__(self, display_name):
        self._followed = set()   # windows created on the root window since the start
        self._pending = set()    # followed windows that may have become viewable
        self._painting = {}      # viewable window: _Coverage since its map
        self._damage = {}        # window: its Damage object
        self._damage_ready = False
        super().__init__(display_name)

    def _read(self, event):
        """Called by the watcher's thread for every event of its connection."""
        wall, monotonic = time.time(), time.monotonic()
        if not self._damage_ready:  # once, on the connection's own thread
            # A window may go before a request about it arrives: nothing left to follow then.
            self._display.set_error_handler(lambda error, request: None)
            self._display.damage_query_version()
            self._damage_ready = True
        with contextlib.suppress(*_ERRORS):  # a window that went away meanwhile
            self._handle(event, wall, monotonic)

    def _handle(self, event, wall, monotonic):
        if event.type == self._display.extension_event.DamageNotify:
            self._damaged(event, wall, monotonic)
            return
        window = getattr(event, "window", None)
        wid = window.id if window is not None else None
        if event.type == X.CreateNotify and event.parent.id == self._root.id:
            self._follow(window)
            if self._is_viewable(window):  # mapped before the watcher heard of it
                self._pending.add(wid)
        elif event.type == X.MapNotify and wid in self._followed:
            self._pending.add(wid)
        elif event.type == X.UnmapNotify:
            self._pending.discard(wid)
            self._painting.pop(wid, None)
        elif event.type == X.DestroyNotify:
            self._pending.discard(wid)
            self._painting.pop(wid, None)
            self._followed.discard(wid)
            self._damage.pop(wid, None)
        if self._pending:
            # A window of ours, or a frame or tray socket around one, was mapped.
            self._record_viewable(wall, monotonic)

    def _follow(self, window):
        self._followed.add(window.id)
        window.change_attributes(event_mask=X.StructureNotifyMask)
        self._damage[window.id] = window.damage_create(damage.DamageReportRawRectangles)

    def _record_viewable(self, wall, monotonic):
        for wid in list(self._pending):
            window = self._display.create_resource_object("window", wid)
            if not self._is_viewable(window):
                continue
            self._pending.discard(wid)
            geometry = window.get_geometry()
            self._painting[wid] = _Coverage(geometry.width, geometry.height)
            self._log(VIEWABLE, window, wall, monotonic)

    def _damaged(self, event, wall, monotonic):
        wid = event.drawable.id
        coverage = self._painting.get(wid)
        if coverage is None:
            return
        area = event.area
        coverage.add(area.x, area.y, area.width, area.height)
        if coverage.complete:
            del self._painting[wid]  # only the first complete paint after a map
            self._log(PAINTED, self._display.create_resource_object("window", wid), wall,
                      monotonic)

    def _log(self, kind, window, wall, monotonic):
        pid = self._property(window, "_NET_WM_PID", Xatom.CARDINAL)
        title = (self._property(window, "_NET_WM_NAME", self._display.intern_atom("UTF8_STRING"))
                 or self._property(window, "WM_NAME", Xatom.STRING) or b"")
        if isinstance(title, str):
            title = title.encode()
        entry = WindowEvent(kind, window.id, int(pid[0]) if pid else 0,
                            title.decode("utf-8", "replace"), self._in_tray(window), wall,
                            monotonic)
        self._add(entry)

    # -- reading the display ------------------------------------------------------------------

    def _property(self, window, name, kind):
        reply = window.get_full_property(self._display.intern_atom(name), kind)
        return None if reply is None else reply.value

    @staticmethod
    def _is_viewable(window):
        return window.get_attributes().map_state == X.IsViewable

    def _in_tray(self, window):
        parent = window.query_tree().parent
        while parent.id not in (0, self._root.id):
            wm_class = self._property(parent, "WM_CLASS", Xatom.STRING) or b""
            if b"trayer" in wm_class.lower():
                return True
            parent = parent.query_tree().parent
        return False
