"""The notification area of an X desktop (trayer, XEmbed) and the program's icon and menu in it."""

import time

from Xlib import Xatom

from .waiting import WAIT, wait_for
from .x11 import X_ERRORS

TRAY_SELECTION = "_NET_SYSTEM_TRAY_S0"


class MenuClosed(AssertionError):
    """A menu closed before its item could be clicked."""


class Tray:
    """trayer on an X11 desktop: the icons embedded in it and their popup menus."""

    _last_right_click = 0.0

    def start_tray(self):
        """Starts trayer as the notification area (done by the desktop unless tray=False)."""
        tray = self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                      "--widthtype", "request", "--height", "24",
                                      "--SetDockType", "true", "--transparent", "false"])
        self._wait_up("trayer", tray, self.tray_running,
                      f"trayer to own the {TRAY_SELECTION} selection")
        return tray

    def tray_running(self):
        """Whether a notification area owns the system tray selection."""
        return self.selection_owner(TRAY_SELECTION) != 0

    def stop_tray(self, kill=False):
        """Stops trayer (by SIGTERM, or SIGKILL as in a crash), so that no notification area is
        left."""
        self._stop_helpers("trayer", kill)
        wait_for(self.tray_running, lambda running: not running, idle=self.events.idle,
                 expected=f"no owner of {TRAY_SELECTION} after trayer stopped")

    def _tray_windows(self):
        """trayer's windows (its icons sit in windows inside its panel)."""
        found = set()
        for wid, _ in self._all_windows():
            try:
                wm_class = self._property(self._window(wid), "WM_CLASS", Xatom.STRING)
            except X_ERRORS:
                continue
            if wm_class and b"trayer" in wm_class.split(b"\0"):
                found.add(wid)
        return found

    def tray_icons(self, pid):
        """Ids of the program's icon windows embedded in the notification area."""
        tray = self._tray_windows()
        return [wid for wid, ancestors in self._program_windows(pid)
                if tray.intersection(ancestors)]

    def find_tray_icon(self, pid, timeout=WAIT):
        """The program's one icon in the notification area; waits until it is embedded."""
        icons = wait_for(lambda: self.tray_icons(pid), bool, timeout, interval=0.5,
                         idle=self.events.idle,
                         expected=f"a tray icon of pid {pid} embedded in trayer")
        if len(icons) > 1:
            raise AssertionError(f"expected one tray icon of pid {pid}, found {icons}")
        return icons[0]

    def tray_icon_picture(self, pid):
        """What the program's tray icon shows on the screen now."""
        return self.screenshot().crop(self.window_geometry(self.find_tray_icon(pid)))

    def open_tray_menu(self, pid, timeout=WAIT, attempts=3):
        """Right-clicks the program's tray icon and returns the popup menu that opens."""
        for _ in range(attempts):
            icon = self.window_centre(self.find_tray_icon(pid))
            # A second right-click within half a second would count as a double click.
            time.sleep(max(0.0, self._last_right_click + 0.6 - time.monotonic()))
            mark = self.accessibility.mark()
            self.click(*icon, button=3)
            self._last_right_click = time.monotonic()
            menu = self.accessibility.wait_until_shown(mark, "popup menu", pid, timeout)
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
        self.key("Escape")
        self.accessibility.wait_for(lambda: menu.showing, lambda showing: not showing,
                                    expected="the menu closed by Escape")

    def read_tray_menu(self, pid):
        """Opens the tray menu, reads its items and closes it again with Escape.

        Returns {caption: (enabled, checked)} of its menu items (separators left out).
        """
        menu = self.open_tray_menu(pid)
        items = {item.name: (item.enabled, item.checked) for item in menu.children()
                 if item.role == "menu item"}
        self.close_menu(menu)
        return items

    def choose_from_tray_menu(self, pid, caption, attempts=3):
        """Opens the tray menu and clicks the item with that caption."""
        for _ in range(attempts):
            menu = self.open_tray_menu(pid)
            try:
                self.click_menu_item(menu.find(role="menu item", name=caption))
            except MenuClosed:
                continue  # closed before the click, as a fresh menu may be (above): again
            self.accessibility.wait_for(lambda: menu.showing, lambda showing: not showing,
                                        expected=f"the tray menu to close once {caption!r} was "
                                                 "clicked")
            return
        raise AssertionError(f"expected the tray menu of pid {pid} to stay open until "
                             f"{caption!r} was clicked; it closed first {attempts} times")

    def choose_from_tray_menu_by_keys(self, pid, keys):
        """Opens the tray menu by a right-click and chooses an item by keys (xdotool names,
        e.g. ("Down", "Return")), without the accessibility bus: the menu is seen by its
        window's map and unmap."""
        icon = self.window_centre(self.find_tray_icon(pid))
        time.sleep(max(0.0, self._last_right_click + 0.6 - time.monotonic()))  # no double click
        mark = self.events.mark()
        self.click(*icon, button=3)
        self._last_right_click = time.monotonic()
        menu = self.events.wait(lambda event: event.kind == "shown"
                                and self._is_popup_menu(event.window, pid), mark,
                                expected=f"the tray menu of pid {pid} shown")
        self.key(*keys)
        self.wait_until_hidden(menu.window, since=mark,
                               what=f"the tray menu of pid {pid} closed by {keys}")

    def _is_popup_menu(self, wid, pid):
        """Whether the window is a popup of pid: mapped past the window manager (Qt gives its
        menus no window type of their own)."""
        try:
            return self.window_pid(wid) == pid and self.is_override_redirect(wid)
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
            self.move_mouse(x, y + next(wiggle) % 2)
            return item.states

        states = wait_for(hover, lambda states: "focused" in states or "showing" not in states,
                          interval=0.05, expected=f"{item} highlighted under the mouse")
        if "focused" not in states:
            raise MenuClosed(f"the menu of {item} closed before it was clicked")
        self.click(x, y)
