"""When windows become viewable on an X display, seen through its events (no polling).

    watcher = MapWatcher(display)        # before the programs start
    seen = watcher.wait(lambda m: m.pid == pid and m.in_tray, timeout=10)

Every window created on the display after the watcher starts is followed; the moment one
becomes viewable (itself and all its ancestors mapped), a `Mapping` is recorded with the
wall-clock and monotonic time at which the event was read.
"""

import ctypes
import ctypes.util
import select
import time
from typing import NamedTuple

_CREATE_NOTIFY = 16
_DESTROY_NOTIFY = 17
_UNMAP_NOTIFY = 18
_MAP_NOTIFY = 19
_STRUCTURE_NOTIFY_MASK = 1 << 17
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_IS_VIEWABLE = 2
_ANY_PROPERTY_TYPE = 0


class _Event(ctypes.Structure):
    # The leading fields shared by the events read here; XEvent is 24 longs in all.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("first", ctypes.c_ulong),
                ("second", ctypes.c_ulong), ("third", ctypes.c_ulong),
                ("pad", ctypes.c_long * 17)]


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _ignore_error(display, error):
    return 0  # a window that went away meanwhile: nothing to follow


_ignore_error_callback = _ERROR_HANDLER(_ignore_error)


def _load_xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(_Attributes)]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    x.XSetErrorHandler(_ignore_error_callback)
    return x


class Mapping(NamedTuple):
    window: int
    pid: int
    title: str
    in_tray: bool
    wall: float       # time.time() when the event was read
    monotonic: float  # time.monotonic() at the same moment


class MapWatcher:
    def __init__(self, display_name):
        self._x = _load_xlib()
        self._display = self._x.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open X display {display_name}")
        self._root = self._x.XDefaultRootWindow(self._display)
        self._atoms = {}
        self._followed = set()  # windows created on the root window since the start
        self._pending = set()   # followed windows that may have become viewable
        self.mappings = []      # every Mapping, oldest first
        self._x.XSelectInput(self._display, self._root, _SUBSTRUCTURE_NOTIFY_MASK)
        self._x.XSync(self._display, 0)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    # -- reading the display ------------------------------------------------------------------

    def _atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self._x.XInternAtom(self._display, name.encode(), 0)
        return self._atoms[name]

    def _property(self, window, name):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self._x.XGetWindowProperty(
            self._display, window, self._atom(name), 0, 1024, 0, _ANY_PROPERTY_TYPE,
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
            ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if actual_format.value == 32:  # Xlib hands 32-bit items over as longs
                return list((ctypes.c_long * count.value).from_address(data.value))
            return ctypes.string_at(data.value, count.value * actual_format.value // 8)
        finally:
            self._x.XFree(data)

    def _parent(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self._x.XQueryTree(self._display, window, ctypes.byref(root), ctypes.byref(parent),
                                  ctypes.byref(children), ctypes.byref(count)):
            return 0
        if children:
            self._x.XFree(children)
        return parent.value

    def _is_viewable(self, window):
        attributes = _Attributes()
        if not self._x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == _IS_VIEWABLE

    def _in_tray(self, window):
        parent = self._parent(window)
        while parent and parent != self._root:
            wm_class = self._property(parent, "WM_CLASS") or b""
            if b"trayer" in wm_class.lower():
                return True
            parent = self._parent(parent)
        return False

    def _describe(self, window, wall, monotonic):
        pid = self._property(window, "_NET_WM_PID")
        title = self._property(window, "_NET_WM_NAME") or self._property(window, "WM_NAME") or b""
        return Mapping(window, pid[0] if pid else 0, title.decode("utf-8", "replace"),
                       self._in_tray(window), wall, monotonic)

    # -- events -------------------------------------------------------------------------------

    def _follow(self, window):
        self._followed.add(window)
        self._x.XSelectInput(self._display, window, _STRUCTURE_NOTIFY_MASK)

    def _record_viewable(self, wall, monotonic):
        for window in list(self._pending):
            if self._is_viewable(window):
                self._pending.discard(window)
                self.mappings.append(self._describe(window, wall, monotonic))

    def _handle(self, event, wall, monotonic):
        window = event.second
        if event.type == _CREATE_NOTIFY and event.first == self._root:
            self._follow(window)
            if self._is_viewable(window):  # mapped before we asked to hear of it
                self._pending.add(window)
        elif event.type == _MAP_NOTIFY and window in self._followed:
            self._pending.add(window)
        elif event.type == _UNMAP_NOTIFY:
            self._pending.discard(window)
        elif event.type == _DESTROY_NOTIFY:
            self._pending.discard(window)
            self._followed.discard(window)
        if self._pending:
            # A window of ours, or a frame or tray socket around one, was mapped.
            self._record_viewable(wall, monotonic)

    def pump(self, timeout=0.0):
        """Reads the events that arrive within timeout seconds (at least those pending)."""
        fd = self._x.XConnectionNumber(self._display)
        deadline = time.monotonic() + timeout
        while True:
            if not self._x.XPending(self._display):
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                select.select([fd], [], [], left)
                if not self._x.XPending(self._display):
                    continue
            event = _Event()
            self._x.XNextEvent(self._display, ctypes.byref(event))
            self._handle(event, time.time(), time.monotonic())

    def wait(self, accept, timeout=10.0, since=0, tick=None):
        """The first Mapping (from index since on) that accept() takes; None on timeout.

        tick, if given, is called about every 2 ms while waiting.
        """
        deadline = time.monotonic() + timeout
        checked = since
        while True:
            for mapping in self.mappings[checked:]:
                if accept(mapping):
                    return mapping
            checked = len(self.mappings)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.pump(min(left, 0.002 if tick else 0.05))
            if tick:
                tick()
