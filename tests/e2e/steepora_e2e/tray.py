"""The notification area of an X test desktop, a part of it: trayer (XEmbed), the programs'
icons embedded in it and their menus."""

import time

from Xlib import Xatom

from .accessibility import Role
from .parts import Part
from .waiting import WAIT, wait_for
from .x11 import X_ERRORS

TRAY_SELECTION = "_NET_SYSTEM_TRAY_S0"


class MenuClosed(AssertionError):
    """A menu closed before its item could be clicked."""


class Trayer(Part):
    """trayer on the display: the icons embedded in it and their popup menus, worked by the
    mouse (XTEST) and read over the accessibility bus (or, without one, worked by keys)."""

    _last_right_click = 0.0

    def __init__(self, session, display, accessibility=None):
        super().__init__(display)
        self.session = session
        self.display = display
        self.accessibility = accessibility
        display.add_panel(self._windows)

    def start(self):
        """Starts trayer (the desktop does unless tray=False)."""
        tray = self.session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                             "--widthtype", "request", "--height", "24",
                                             "--SetDockType", "true", "--transparent", "false"])
        self.session.wait_up("trayer", tray, self.running,
                             f"trayer to own the {TRAY_SELECTION} selection")
        return tray

    def running(self):
        """Whether a notification area owns the system tray selection."""
        return self.display.selection_owner(TRAY_SELECTION) != 0

    def stop(self, kill=False):
        """Stops trayer (by SIGTERM, or SIGKILL as in a crash), so that no notification area is
        left."""
        self.session.stop_helpers("trayer", kill)
        wait_for(self.running, lambda running: not running, idle=self.display.events.idle,
                 expected=f"no owner of {TRAY_SELECTION} after trayer stopped")

    def _windows(self):
        """trayer's windows (its icons sit in windows inside its panel)."""
        display = self.display
        found = set()
        for wid, _ in display._all_windows():
            try:
                wm_class = display._property(display._window(wid), "WM_CLASS", Xatom.STRING)
            except X_ERRORS:
                continue
            if wm_class and b"trayer" in wm_class.split(b"\0"):
                found.add(wid)
        return found

    def icons(self, pid):
        """Ids of the program's icon windows embedded in the notification area."""
        tray = self._windows()
        return [wid for wid, ancestors in self.display._program_windows(pid)
                if tray.intersection(ancestors)]

    def find_icon(self, pid, timeout=WAIT):
        """The program's one icon in the notification area; waits until it is embedded."""
        icons = wait_for(lambda: self.icons(pid), bool, timeout, interval=0.5,
                         idle=self.display.events.idle,
                         expected=f"a tray icon of pid {pid} embedded in trayer")
        if len(icons) > 1:
            raise AssertionError(f"expected one tray icon of pid {pid}, found {icons}")
        return icons[0]

    def icon_picture(self, pid):
        """What the program's tray icon shows on the screen now."""
        return self.display.window_picture(self.find_icon(pid))

    def _right_click_icon(self, pid, mark):
        """Right-clicks the program's icon; returns mark(), taken just before the click."""
        icon = self.display.window_centre(self.find_icon(pid))
        # A second right-click within half a second would count as a double click.
        time.sleep(max(0.0, self._last_right_click + 0.6 - time.monotonic()))
        taken = mark()
        self.display.click(*icon, button=3)
        self._last_right_click = time.monotonic()
        return taken

    def open_menu(self, pid, timeout=WAIT, attempts=3):
        """Right-clicks the program's tray icon and returns the popup menu that opens (an
        accessible Node)."""
        for _ in range(attempts):
            mark = self._right_click_icon(pid, self.accessibility.mark)
            menu = self.accessibility.wait_until_shown(mark, Role.POPUP_MENU, pid, timeout)
            # Seen about once in twenty starts, with two test processes at once: a menu opened
            # in the program's first second closes again within milliseconds. Open it anew.
            if self._stays_showing(menu):
                return menu
        raise AssertionError(f"expected the tray menu of pid {pid} to stay open; it closed "
                             f"again at once {attempts} times")

    @staticmethod
    def _stays_showing(node, period=0.3):
        settled = time.monotonic() + period
        while time.monotonic() < settled:
            if not node.showing:
                return False
            time.sleep(0.03)
        return True

    def close_menu(self, menu):
        """Closes an open menu with Escape."""
        self.display.key("Escape")
        self.accessibility.wait_for(lambda: menu.showing, lambda showing: not showing,
                                    expected="the menu closed by Escape")

    def read_menu(self, pid):
        """Opens the tray menu, reads its items and closes it again with Escape.

        Returns {caption: (enabled, checked)} of its menu items (separators left out).
        """
        menu = self.open_menu(pid)
        items = {item.name: (item.enabled, item.checked) for item in menu.children()
                 if item.role == Role.MENU_ITEM}
        self.close_menu(menu)
        return items

    def choose(self, pid, caption, attempts=3):
        """Opens the tray menu and clicks the item with that caption."""
        for _ in range(attempts):
            menu = self.open_menu(pid)
            try:
                self.click_menu_item(menu.find(role=Role.MENU_ITEM, name=caption))
            except MenuClosed:
                continue  # closed before the click, as a fresh menu may be (above): again
            self.accessibility.wait_for(lambda: menu.showing, lambda showing: not showing,
                                        expected=f"the tray menu to close once {caption!r} was "
                                                 "clicked")
            return
        raise AssertionError(f"expected the tray menu of pid {pid} to stay open until "
                             f"{caption!r} was clicked; it closed first {attempts} times")

    def choose_by_keys(self, pid, keys, attempts=3):
        """Opens the tray menu by a right-click and chooses an item by keys (xdotool names,
        e.g. ("Down", "Return")), without the accessibility bus: the menu is seen by its
        window's map and unmap. Returns the real times (time.time()) just before the keys were
        sent and when the menu's unmap was read: the program acted on the item in between."""
        events = self.display.events
        for _ in range(attempts):
            mark = self._right_click_icon(pid, events.mark)
            menu = events.wait(lambda event: event.kind == "shown"
                               and self._is_popup_menu(event.window, pid), mark,
                               expected=f"the tray menu of pid {pid} shown")
            # As open_menu finds: a menu opened in the program's first second may close again
            # within milliseconds, and the keys would reach no menu. Open it anew.
            try:
                self.display.wait_until_hidden(menu.window, since=mark, timeout=0.3)
                continue
            except AssertionError:  # it stays open
                pass
            sent = time.time()
            self.display.key(*keys)
            closed = self.display.wait_until_hidden(
                menu.window, since=mark, what=f"the tray menu of pid {pid} closed by {keys}")
            return sent, closed.received
        raise AssertionError(f"expected the tray menu of pid {pid} to stay open; it closed "
                             f"again at once {attempts} times")

    def _is_popup_menu(self, wid, pid):
        """Whether the window is a popup of pid: mapped past the window manager (Qt gives its
        menus no window type of their own)."""
        try:
            return self.display.window_pid(wid) == pid and self.display.is_override_redirect(wid)
        except X_ERRORS:
            return False  # gone again

    def click_menu_item(self, item):
        """Clicks a menu item once its menu highlights it under the mouse.

        A fresh popup menu ignores the mouse for a moment (a click then falls through), and a
        pointer resting on an item does not highlight it, so the pointer moves until it does.
        """
        x, y = item.centre()
        wiggle = iter(range(1_000_000))

        def hover():
            self.display.move_mouse(x, y + next(wiggle) % 2)
            return item.states

        states = wait_for(hover, lambda states: "focused" in states or "showing" not in states,
                          interval=0.05, expected=f"{item} highlighted under the mouse")
        if "focused" not in states:
            raise MenuClosed(f"the menu of {item} closed before it was clicked")
        self.display.click(x, y)
