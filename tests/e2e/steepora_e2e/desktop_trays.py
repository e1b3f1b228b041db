"""The notification areas of the compositors' own desktops, run on a CompositorDesktop in place of
the fake StatusNotifierWatcher:

    with CompositorDesktop(Sway) as desktop:        # its tray: waybar's tray module
        program = steepora.start(desktop)
        program.wait_for_cup("red")                 # the icon as the bar draws it
        program.choose_from_tray_menu("Options")    # right-click, the bar's menu, a click

Waybar is sway's bar (a layer-shell surface at the top of the output) and, with its tray module,
the session's StatusNotifierWatcher and its host: the program's StatusNotifierItem registers
with it, as with the fake, and desktop.tray.item(program) reads it over D-Bus all the same. The
icon and the menu are what waybar draws on the screen: the tests read them in screenshots and
click them with the seat's pointer.

Sealed: waybar reads a configuration and a style sheet of its own (not $XDG_CONFIG_HOME/waybar
nor /etc/xdg/waybar) and GTK's built-in Adwaita theme; it shows nothing but the tray.
"""

import json
import os

from PIL import ImageChops

from .buses import name_has_owner
from .pictures import Geometry, colour_near
from .wayland import WATCHER_NAME, StatusNotifierHost, StatusNotifierItems, bounding_box
from .waiting import WAIT, wait_for

BAR_HEIGHT = 30
BAR_COLOUR = (20, 40, 80)  # no red and no green in it, unlike the cups
ICON_SIZE = 22
# GTK's Adwaita draws a menu white, and its separators a line of this grey across it.
SEPARATOR_COLOUR = (230, 230, 230)

WAYBAR_CONFIG = {
    "layer": "top",
    "position": "top",
    "height": BAR_HEIGHT,
    # The bar takes no room from the windows: the notice stays centred on the whole output.
    "exclusive": False,
    "modules-left": [],
    "modules-center": [],
    "modules-right": ["tray"],
    "tray": {"icon-size": ICON_SIZE, "spacing": 4},
}
WAYBAR_STYLE = f"""\
* {{ border: none; border-radius: 0; }}
window#waybar {{ background: rgb{BAR_COLOUR}; }}
"""


class Waybar(StatusNotifierItems):
    """waybar on the compositor (a Sway) with its tray module only, as the notification area."""

    program = "waybar"
    draws_icons = True

    def __init__(self, session, session_bus, compositor):
        super().__init__(session, session_bus)
        self.needs = (session_bus, compositor)
        self.compositor = compositor
        self.bar = None  # its place on the screen, once it is up

    def start(self):
        session = self.session
        folder = session.path("waybar")
        os.makedirs(folder)
        config, style = os.path.join(folder, "config"), os.path.join(folder, "style.css")
        with open(config, "w") as file:
            json.dump(WAYBAR_CONFIG, file)
        with open(style, "w") as file:
            file.write(WAYBAR_STYLE)
        env = dict(session.env, WAYLAND_DISPLAY=self.compositor.wayland_socket(),
                   GTK_THEME="Adwaita")
        env.pop("DISPLAY", None)  # a Wayland client of the compositor, not of its XWayland
        waybar = session.spawn("waybar", ["waybar", "--config", config, "--style", style], env)
        session.wait_up("waybar", waybar, self._hosting,
                        f"waybar's tray as {WATCHER_NAME} with its host")
        width = self.compositor.host.screenshot().width
        self.bar = Geometry(0, 0, width, BAR_HEIGHT)
        session.wait_up("waybar", waybar,
                        lambda: colour_near(self._screen().pixel(0, 0), BAR_COLOUR, 2),
                        f"waybar's bar drawn at the top in {BAR_COLOUR}")

    def _hosting(self):
        bus = self.session_bus.connection
        return name_has_owner(bus, WATCHER_NAME) and self.watcher_property(
            "IsStatusNotifierHostRegistered")

    def _screen(self):
        return self.compositor.host.screenshot()

    def _icon_place(self, pid, screen):
        """Where the bar shows the program's icon on that screenshot (None: nowhere)."""
        items = self.registered_items()
        if [item.address for item in self.items_of(pid)] != items:
            raise AssertionError(f"expected the program's one item in the tray, it has {items}")
        return bounding_box(screen.crop(self.bar),
                            lambda pixel: not colour_near(pixel, BAR_COLOUR, 2))

    def icon_picture(self, pid):
        """What the bar shows of the program's icon now: the part of the bar that is not the
        bar's own colour (the whole bar while it shows no icon)."""
        screen = self._screen()
        box = self._icon_place(pid, screen)
        return screen.crop(box or self.bar)

    def choose(self, pid, caption):
        """Right-clicks the program's icon in the bar and clicks the item with that caption in
        the menu waybar draws. The item's row is read from the menu's layout (the order of
        its items and separators, as the item gives it over D-Bus, and as waybar draws it):
        the separators' lines part the menu into groups, which share the height between
        their items."""
        (item,) = self.items_of(pid)
        layout = item.menu()
        groups = [[]]
        for entry in layout:
            if entry["type"] == "separator":
                groups.append([])
            else:
                groups[-1].append(entry["label"])
        before = wait_for(self._screen, lambda screen: self._icon_place(pid, screen),
                          timeout=WAIT, expected="the program's icon in the bar")
        icon = self._icon_place(pid, before)
        self.compositor.host.click(icon.x + icon.width // 2, icon.y + icon.height // 2,
                                   button=3)
        menu, lines = wait_for(lambda: self._menu(before), lambda drawn: drawn and len(
            drawn[1]) == len(groups) - 1, timeout=WAIT,
            expected=f"waybar's menu drawn with {len(groups) - 1} separators")
        edges = [menu.y, *lines, menu.y + menu.height]
        for index, group in enumerate(groups):
            if caption in group:
                top, bottom = edges[index], edges[index + 1]
                row = (bottom - top) / len(group)
                y = top + row * (group.index(caption) + 0.5)
                self.compositor.host.click(menu.x + menu.width // 2, round(y))
                return
        raise AssertionError(f"expected {caption!r} in the tray menu, it has {layout}")

    def _menu(self, before):
        """The menu waybar opened since the screenshot before, and its separators' rows:
        where the screen turned to the menu's colour, and the rows across it drawn in the
        separators' grey; None while none is there."""
        after = self._screen()
        changed = ImageChops.difference(before.picture, after.picture).convert("L").point(
            lambda value: 255 if value else 0)
        white = after.picture.convert("L").point(lambda value: 255 if value == 255 else 0)
        box = ImageChops.multiply(changed, white).getbbox()
        if box is None:
            return None
        left, top, right, bottom = box
        menu = Geometry(left, top, right - left, bottom - top)
        inner = range(left + menu.width // 5, right - menu.width // 5)
        rows = [y for y in range(top, bottom)
                if all(after.pixel(x, y) == SEPARATOR_COLOUR for x in inner)]
        lines = [y for y in rows if y - 1 not in rows]  # a line's first row
        return menu, lines


TRAYS = {"sway": Waybar}  # a compositor's name: its desktop's notification area


def notification_area(session, session_bus, compositor):
    """The notification area of a CompositorDesktop with that compositor: its desktop's own
    where the tests run it (TRAYS), else the fake StatusNotifierWatcher."""
    tray = TRAYS.get(compositor.name)
    if tray is None:
        return StatusNotifierHost(session, session_bus)
    return tray(session, session_bus, compositor)


def tray_programs(compositor_class):
    """The executables of the notification area a CompositorDesktop runs with that compositor."""
    tray = TRAYS.get(compositor_class.name)
    return (tray.program,) if tray else ()
