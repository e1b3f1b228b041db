"""The program's own steps on a test desktop, as a page object.

    program = steepora.start_in_tray(desktop)      # a Steepora: the running program
    program.show_main_window()
    program.choose(ACOUSTIC)
    end_at = program.start_countdown_ending_soon(clock)
    notice, missed, seen = program.wait_for_notice(end_at)
    program.close_notice()

A Steepora is the started Program (pid, running, wait, kill, stderr ...) with the program's
windows and widgets: window (the main window's id), icon (the tray icon's), app (its accessible
application), clock_label (TimeS), end_label (ETIME), start_stop (STB) and play ("Play").
"""

import os
import re
import time
from typing import NamedTuple

from .accessibility import Role
from .clock import CLOCK_TEXT, clock_seconds, local_seconds, seconds_between
from .cups import cup_colours, is_green_cup, is_red_cup
from .faults import Clipboard
from .processes import Program
from .waiting import WAIT, wait_for
from .x11 import X_ERRORS

MAIN_TITLE = "Steepora 1.0"
NOTICE_TITLE = "Die Zeit ist abgelaufen"
VISUAL = "nur Visual (Infobox)"
ACOUSTIC = "Mit Akustik (*.wav)"
MISSING_FILE = ("Es fehlt die sound.wav Datei\n"
                "     Speichern sie im selben Ordner eine Wav Datei als Sound.wav ab.")
MAIN_WINDOW_SIZE = (449, 300)
QUIT_QUESTION = "Beenden?"
# The tray menu's items, separators left out. Where no accessibility bus tells the items' places,
# they are chosen by keys: down from the top to the presets, up from the bottom to the others,
# as the presets are disabled while a countdown runs and the keys pass over disabled items.
TRAY_MENU_FROM_THE_TOP = ("Options", "1 Min", "3 Min (Ei)", "5 Min ()", "8 Min (Reis)", "15 Min")
TRAY_MENU_FROM_THE_BOTTOM = ("Beenden", "Start")  # "Start" reads "Stop" while counting
# The middle of "Play" in the main window, as the form places it (GroupBox2 at 192, 88, the
# button at 136, 48 in it, 89 x 22): where no accessibility bus tells it.
PLAY_IN_WINDOW = (192 + 136 + 44, 88 + 48 + 11)
CUPS = {"red": is_red_cup, "green": is_green_cup}


def start(desktop, cwd=None, env=None, args=(), binary=None):
    """Starts the program; the Steepora knows nothing of its windows yet (see start_in_tray)."""
    program = desktop.start_program(cwd=cwd, env=env, args=args, binary=binary, kind=Steepora)
    program.sound_file = os.path.join(program.cwd, "sound.wav")
    return program


def start_in_tray(desktop, cwd=None, env=None, binary=None):
    """Starts the program and waits until it came up in the tray (Steepora.come_up)."""
    mark = desktop.display.events.mark()  # before the start: the half second shown is caught
    program = start(desktop, cwd=cwd, env=env, binary=binary)
    program.come_up(mark)
    return program


def start_in_folder(test, desktop, sound=None, clock=None, env=None, binary=None, in_tray=True):
    """Starts the program in a folder of its own, holding sound.wav if sound is given, and has
    the test end it when it ends."""
    folder = desktop.path(f"work-{time.monotonic_ns()}")
    os.makedirs(folder)
    if sound is not None:
        with open(os.path.join(folder, "sound.wav"), "wb") as file:
            file.write(sound)
    if clock is not None:
        env = clock.env(env)
    program = (start_in_tray if in_tray else start)(desktop, cwd=folder, env=env, binary=binary)
    test.addCleanup(program.kill)
    return program


class Mark(NamedTuple):
    names: int  # a mark of the accessibility bus's NameChanges
    windows: int  # a mark of the X events


class WindowFrame(NamedTuple):
    """How the window manager has one of the program's windows."""
    geometry: object  # the window's own area, a Geometry
    outer: object  # with the window manager's frame around it
    extents: tuple  # _NET_FRAME_EXTENTS, None when unset
    title: str
    state: list  # the atom names in _NET_WM_STATE


class Alarm(NamedTuple):
    readings: list  # (real time, text) of the clock label's turns from the mark to the alarm
    second: str  # the clock label's text in the tick the alarm came in
    at: float  # the real time STB turned to "Start"
    notice: object  # the notice's map, a WindowEvent


class Steepora(Program):
    """The running program and the steps a user takes with it."""

    window = icon = app = clock_label = end_label = start_stop = play = None
    _notice_mark = 0

    @property
    def display(self):
        """The desktop's display, which the program's windows are on."""
        return self.desktop.display

    @property
    def tray(self):
        """The desktop's notification area, which holds the program's icon."""
        return self.desktop.tray

    @property
    def accessibility(self):
        """The desktop's accessibility bus (None on a desktop without)."""
        return self.desktop.accessibility

    def come_up(self, mark, hides=True):
        """Waits until the program came up in the tray after the mark (see wait_until_in_tray)
        and finds the widgets. With hides=False the window stays shown (a menu was opened in
        the start window's half second), and its map is waited for instead."""
        if hides:
            self.wait_until_in_tray(mark)
        else:
            self.window = self.display.wait_until_shown(MAIN_TITLE, self.pid, since=mark).window
            self.icon = self.find_tray_icon()
        self.find_widgets()

    def is_main_window(self, wid):
        """Whether the X window is the program's main window: boxes have the same title, not
        the same size."""
        display = self.display
        try:
            return display.window_title(wid) == MAIN_TITLE and display.window_pid(wid) == self.pid \
                and display.window_geometry(wid)[2:] == MAIN_WINDOW_SIZE
        except X_ERRORS:
            return False  # a box's window, gone again

    def start_window(self, since, expected="the main window shown or hidden"):
        """The first map or unmap of the main window after the mark since, a WindowEvent.

        The window manager may never map it: a window the program hides before the manager got
        to it is not managed at all (openbox: "Trying to manage unmapped window. Aborting
        that."). The unmap the program sends to the root window when it hides the window
        (a WindowEvent marked synthetic) tells of it all the same."""
        event = self.display.events.wait(
            lambda event: event.kind in ("shown", "hidden") and self.is_main_window(event.window),
            since, expected=expected)
        self.window = event.window
        return event

    def wait_until_in_tray(self, since):
        """What the tests mean by "the program came up in the tray", after the mark since
        (taken before the start, or before the box of the start-up was answered): its icon
        embedded in the notification area, and its start window gone, hidden by the first tick
        (see start_window: whether the window manager showed it in between is up to the
        machine). Sets window (the main window's id) and icon; returns the window's id."""
        hidden = self.display.events.wait(
            lambda event: event.kind == "hidden" and self.is_main_window(event.window), since,
            expected=f"the main window of pid {self.pid} hidden by the first tick")
        self.window = hidden.window
        self.display.wait_until_viewable(self.window, viewable=False,
                                         what="the main window gone once hidden")
        self.icon = self.find_tray_icon()
        return self.window

    def find_application(self):
        """The program's accessible application, which holds its windows and boxes."""
        self.app = self.accessibility.application(pid=self.pid)
        return self.app

    def find_widgets(self):
        app = self.find_application()
        self.clock_label = app.find(role=Role.LABEL, description="Aktuelle Uhrzeit")
        self.end_label = app.find(role=Role.LABEL, description="Endzeit des Countdowns")
        self.start_stop = app.find(role=Role.PUSH_BUTTON, name=re.compile("Start|Stop"))
        self.play = app.find(role=Role.PUSH_BUTTON, name="Play")

    # -- the tray ---------------------------------------------------------------------------

    def choose_from_tray_menu(self, caption):
        """Opens the tray menu and chooses the item with that caption: by a click, or by keys
        on a desktop without the accessibility bus (as bench/ runs the program), where it
        returns the real times between which the program acted on it (tray.choose_by_keys)."""
        if self.desktop.accessibility is None:
            return self.tray.choose_by_keys(self.pid, tray_menu_keys(caption))
        self.tray.choose(self.pid, caption)
        return None

    def open_tray_menu(self):
        """Right-clicks the tray icon and returns the menu that opens (an accessible Node)."""
        return self.tray.open_menu(self.pid)

    def close_tray_menu(self, menu):
        """Closes the open tray menu with Escape."""
        self.tray.close_menu(menu)

    def click_menu_item(self, item):
        """Clicks an item of the open tray menu (an accessible Node)."""
        self.tray.click_menu_item(item)

    def read_tray_menu(self):
        """{caption: (enabled, checked)} of the tray menu's items, opened and closed again."""
        return self.tray.read_menu(self.pid)

    def find_tray_icon(self, timeout=WAIT):
        """The program's one icon in the notification area; waits until it is embedded."""
        return self.tray.find_icon(self.pid, timeout)

    def tray_icons(self):
        """The program's icons embedded in the notification area now."""
        return self.tray.icons(self.pid)

    def tray_icon_picture(self):
        return self.tray.icon_picture(self.pid)

    def tray_icon_geometry(self):
        """Where the tray icon is embedded, a Geometry."""
        return self.display.window_geometry(self.find_tray_icon())

    def click_tray_icon(self, double=False):
        """Clicks the middle of the tray icon with the left button, once or twice."""
        click = self.display.double_click if double else self.display.click
        click(*self.display.window_centre(self.find_tray_icon()))

    def wait_until_menu_opened(self, since, timeout=WAIT):
        """Waits until a popup menu of the program opened after the accessibility mark since."""
        return self.accessibility.wait_until_shown(since, Role.POPUP_MENU, self.pid,
                                                   timeout=timeout)

    def tray_item(self):
        """The program's StatusNotifierItem, on a desktop whose tray is a watcher."""
        return self.tray.item(self)

    def wait_for_cup(self, colour, timeout=WAIT):
        """Waits until the tray icon shows the cup of that colour ("red": nothing counts,
        "green": a countdown runs); returns its shares of red and green."""
        return wait_for(lambda: cup_colours(self.tray_icon_picture()), CUPS[colour], timeout,
                        idle=self.display.events.idle,
                        expected=f"the {colour} cup in the tray icon (shares of red and green "
                                 "pixels)")

    def main_window_shown(self):
        """Whether the main window is on the screen."""
        return self.display.is_viewable(self.window)

    def show_main_window(self):
        """Shows the main window by the tray menu's "Options" (a window shown already stays
        shown: the start window, which the first tick hides, is shown for good)."""
        self.choose_from_tray_menu("Options")
        self.wait_until_main_window_shown("the main window shown by 'Options'")

    def wait_until_main_window_shown(self, what, shown=True):
        """Waits until the main window is on the screen (or, shown=False, no longer is)."""
        self.display.wait_until_viewable(self.window, shown, what=what)

    def main_window_hidden(self, since, what=None):
        """The first unmap of the main window after the X events' mark since, a WindowEvent."""
        return self.display.wait_until_hidden(self.window, since=since, what=what)

    def close_main_window_by_keystroke(self):
        """Presses Alt+F4 in the main window and waits until it is hidden."""
        self.display.key("alt+F4", window=self.window)
        self.wait_until_main_window_shown("the main window hidden by Alt+F4", shown=False)

    def close_main_window(self):
        """Asks the main window to close, as the window manager's close command does, and
        waits until it is hidden."""
        self.display.close_window(self.window)
        self.display.wait_until_viewable(self.window, False,
                                         what="the main window hidden by a close request")

    def main_window_after_box(self, since):
        """The main window's id once a box of the start-up is answered (since: a mark taken
        before the program started): shown, or hidden again already by the first tick, which
        may come before the window manager mapped it (see start_window)."""
        return self.start_window(since, expected="the main window shown (or hidden) after the "
                                                 "box").window

    # -- the main window ---------------------------------------------------------------------

    def window_geometry(self, wid=None):
        """Where a window of the program (the main window unless told) is, a Geometry."""
        return self.display.window_geometry(self.window if wid is None else wid)

    def window_frame(self, wid=None):
        """How the window manager has a window of the program (the main window unless told)."""
        wid = self.window if wid is None else wid
        display = self.display
        return WindowFrame(display.window_geometry(wid), display.outer_geometry(wid),
                           display.frame_extents(wid), display.window_title(wid),
                           display.net_wm_state(wid))

    def window_names(self, wid):
        """The texts of a window's _NET_WM_NAME and WM_NAME, as the window manager reads them
        (None where unset)."""
        return [self.display.text_property(wid, name) for name in ("_NET_WM_NAME", "WM_NAME")]

    def window_picture(self, wid=None):
        """What the screen shows of a window of the program (the main window unless told)."""
        return self.display.window_picture(self.window if wid is None else wid)

    def on_screen(self, point):
        """The screen position of a point in the main window."""
        origin = self.window_geometry()
        return origin.x + point[0], origin.y + point[1]

    def click_in_main_window(self, point):
        """Clicks a point of the main window (window-relative) with the mouse."""
        self.display.click(*self.on_screen(point))

    def drag_in_main_window(self, point, by):
        """Drags the mouse from a point of the main window by (dx, dy)."""
        start = self.on_screen(point)
        self.display.drag(start, (start[0] + by[0], start[1] + by[1]))

    def press_and_wander(self, point, detour=(80, 50)):
        """Presses at a point of the main window, wanders off by detour and back, releases
        there. Returns the window's geometry while the mouse was away, to show whether it
        followed."""
        display = self.display
        start = self.on_screen(point)
        away = (start[0] + detour[0], start[1] + detour[1])
        display.move_mouse(*start)
        display.mouse_down()
        try:
            display.move_mouse_in_steps(start, away)
            time.sleep(0.2)
            while_away = self.window_geometry()
            display.move_mouse_in_steps(away, start)
        finally:
            display.mouse_up()
        return while_away

    def click(self, node, button=1):
        """Clicks the middle of an accessible node of the program with the mouse, once the
        window manager has placed its window."""
        self.display.click_node(node, button)

    def windows(self, title=None, only_visible=True):
        """Ids of the program's windows (not its tray icon) with exactly that title."""
        return self.display.windows(title, self.pid, only_visible)

    def find_window(self, title, timeout=WAIT):
        """The program's one visible window with that title; waits for it."""
        return self.display.find_window(title, self.pid, timeout)

    def choose(self, name):
        """Clicks a radio button of the main window (shown) by its caption.

        A click, not the accessible action: that one toggles the button without the click that
        the program's handlers wait for.
        """
        choice = self.app.find(role=Role.RADIO_BUTTON, name=name)
        self.click(choice)
        self.accessibility.wait_for(lambda: choice.checked, expected=f"{name!r} chosen")
        return choice

    def choose_by_action(self, name):
        """Checks a radio button of the main window, shown or not, by its accessible action,
        as an assistive tool does."""
        choice = self.app.find(role=Role.RADIO_BUTTON, name=name)
        choice.press()
        self.accessibility.wait_for(lambda: choice.checked, expected=f"{name!r} chosen")
        return choice

    def click_play(self):
        """Clicks "Play" with the mouse (the main window shown), where the accessibility bus
        tells its place, else where the form puts it."""
        if self.play is not None:
            self.click(self.play)
            return
        self.click_in_main_window(PLAY_IN_WINDOW)

    def type_length(self, keys=None, paste=None):
        """Gives the length box LT a new text: keys typed one keystroke each into the emptied
        box, or paste pasted from the clipboard over its whole text, selected. Then moves the
        focus on with Tab. Returns the box's text before and after the Tab."""
        display = self.display
        box = self.app.find(role=Role.SPIN_BUTTON)
        self.click(box)
        self.accessibility.wait_for(lambda: box.states, lambda states: "focused" in states,
                                    expected="the length box focused by a click")
        display.key("ctrl+a")
        if keys is not None:
            display.key("BackSpace")
            if keys:
                display.type_text(keys)
        if paste is not None:
            with Clipboard(self.desktop, paste) as clipboard:
                display.key("ctrl+v")
                clipboard.wait_until_pasted()
                time.sleep(0.1)  # and to insert it, or to refuse it
        typed = box.text
        display.key("Tab")
        self.accessibility.wait_for(lambda: box.states, lambda states: "focused" not in states,
                                    expected="the length box to lose the focus to Tab")
        return typed, box.text

    # -- message boxes -----------------------------------------------------------------------

    def message_box(self, name, timeout=WAIT):
        """The message box of the program named name (its caption, or its text without one)."""
        return self.app.find(role=Role.ALERT, name=name, timeout=timeout)

    def quit(self):
        """Ends the program as a person does: "Beenden" in the tray menu, then "Ja" to the
        question it asks (the program ends after that; wait() tells how)."""
        self.choose_from_tray_menu("Beenden")
        question = self.message_box(QUIT_QUESTION)
        self.click(question.find(role=Role.PUSH_BUTTON, name="Ja"))

    def press_button(self, box, caption):
        """Clicks a button of a message box and waits until the box is gone."""
        self.click(box.find(role=Role.PUSH_BUTTON, name=caption))
        self.accessibility.wait_for(
            lambda: [node for node in self.app.search(role=Role.ALERT) if node.name == box.name],
            lambda boxes: not boxes, expected=f"the box {box.name!r} closed by {caption!r}")

    # -- the alarm --------------------------------------------------------------------------

    def end_time_shown(self, now=time.time):
        """The end time ETIME shows for a 1-minute countdown started just now, by the clock now()
        (a tick may pass before ETIME turns from an earlier countdown's end)."""
        def a_minute_ahead(text):
            return bool(CLOCK_TEXT.fullmatch(text)) and 59 <= seconds_between(
                clock_seconds(text), local_seconds(now())) <= 61

        return self.accessibility.wait_for(
            lambda: self.end_label.name, a_minute_ahead,
            expected="ETIME to show an end time a minute from now")

    def start_countdown(self, start=None):
        """Starts a 1-minute countdown by start(), or else by the tray menu's "Start"; the
        notice that ends it is watched for from now on."""
        events = getattr(self.desktop.display, "events", None)  # an X display's
        self._notice_mark = events.mark() if events else 0
        if start is None:
            self.choose_from_tray_menu("Start")
        else:
            start()

    def start_countdown_ending_soon(self, clock, lead=4.0, start=None):
        """Starts a 1-minute countdown (as start_countdown) and sets the program's FakeClock
        ahead so that it ends about lead seconds later.

        Returns the real moment (as time.time()) at which the end second begins.
        """
        self.start_countdown(start)
        end_text = self.end_time_shown(clock.now)
        clock.set_ahead(clock.ahead + round(60 - lead))
        clock.wait_until_shown(self.clock_label)
        end_at = clock.real_time_of(end_text)
        if not 0.5 < end_at - time.time() <= lead + 1.0:
            raise AssertionError(f"expected the end {end_text} about {lead:g} s away, it is "
                                 f"{end_at - time.time():.1f} s away")
        return end_at

    def wait_for_notice(self, end_at=None):
        """Waits for the notice of the countdown last started (by start_countdown), shown at
        its end second end_at (a real time) or any time later; returns watch_for_window's
        (window id, missed, seen)."""
        timeout = WAIT + max(0.0, (end_at or 0.0) - time.time())
        return self.display.watch_for_window(NOTICE_TITLE, self.pid, timeout,
                                             since=self._notice_mark)

    def watch_for_notice(self, timeout=WAIT):
        """Waits until a notice of the program is viewable, one shown now or the next to come;
        returns watch_for_window's (window id, missed, seen)."""
        return self.display.watch_for_window(NOTICE_TITLE, self.pid, timeout)

    def notices(self):
        """The program's notices shown now."""
        return self.windows(NOTICE_TITLE)

    def close_notice(self):
        notice = self.app.find(role=Role.DIALOG, name=NOTICE_TITLE)
        self.click(notice.find(role=Role.PUSH_BUTTON, name="Schliessen"))
        wait_for(self.notices, lambda ids: not ids, interval=0.5,
                 idle=self.display.events.idle, expected="the notice closed by 'Schliessen'")

    def mark(self):
        """A place in the program's name changes and in the X events, for watch_for_alarm:
        take it before the step that lets the alarm come."""
        events = getattr(self.desktop.display, "events", None)  # an X display's
        return Mark(self.accessibility.names.mark(), events.mark() if events else 0)

    def wait_for_clock_text(self, text, timeout=WAIT):
        """Waits until the clock label shows text (or does already); returns the real time it
        turned to it, or was seen showing it."""
        names = self.accessibility.names
        since = names.mark()
        if self.clock_label.name == text:
            return time.time()
        clock = self.clock_label.key
        _, change = names.wait(lambda change: change.key == clock and change.name == text,
                               since, timeout, expected=f"the program's clock label to show {text}")
        return change.received

    def clock_until_start_stop(self, since, caption, timeout=WAIT, expected=None):
        """The clock label's turns (real time, text) from the mark since up to STB's first turn
        to caption after it, and that turn (a NameChange). The last of them is the second STB
        turned in; it must have been read."""
        names = self.accessibility.names
        clock, button = self.clock_label.key, self.start_stop.key
        index, turned = names.wait(lambda change: change.key == button and change.name == caption,
                                   since.names, timeout,
                                   expected=expected or f"STB to turn to {caption!r}")
        readings = [(change.received, change.name) for change in names.changes(since.names, index)
                    if change.key == clock]
        if not readings or readings[-1][1] is None:
            raise AssertionError(f"expected the clock label's turn before STB's to {caption!r} "
                                 f"to be read; it showed {[text for _, text in readings]}")
        return readings, turned

    def watch_for_alarm(self, since, timeout=WAIT):
        """Waits for the alarm after the mark since (see mark()) and for the notice it shows.

        The tick that fires shows its time on the clock label first, then the alarm stops the
        countdown: STB turns to "Start" before the next tick turns the label on. Returns an
        Alarm: the label's texts from the mark up to the alarm, each with the real time
        (time.time()) it was read; the second the alarm came in (the last of them); the real
        time STB turned to "Start"; and the notice's map (a WindowEvent).
        """
        readings, stopped = self.clock_until_start_stop(since, "Start", timeout,
                                                        "STB to turn to 'Start' at the alarm")
        notice = self.display.wait_until_shown(NOTICE_TITLE, self.pid, since=since.windows)
        return Alarm(readings, readings[-1][1], stopped.received, notice)

    # -- checks -----------------------------------------------------------------------------

    def assert_clock_runs(self):
        """Fails unless the clock label turns over: one that stopped never does."""
        first = self.clock_label.name
        wait_for(lambda: self.clock_label.name, lambda shown: shown != first,
                 interval=0.05, expected=f"the clock label to move on from {first}")

    def assert_goes_on(self):
        """Fails unless the program runs, its clock ticks and it shows no box. Idle in the tray
        its tick stands still, so there the window is shown by "Options" for the check (its
        clock right at once) and sent back to the tray by "Minimieren"."""
        if not self.running:
            raise AssertionError(f"the program ended; stderr:\n{self.stderr()}")
        in_tray = self.start_stop.name != "Stop" and not self.main_window_shown()
        if in_tray:
            self.show_main_window()
        self.assert_clock_runs()
        boxes = [box.name for box in self.app.search(role=Role.ALERT)]
        if boxes:
            raise AssertionError(f"expected no message box, saw {boxes}")
        if in_tray:
            self.app.find(role=Role.PUSH_BUTTON, name="Minimieren").press()
            self.display.wait_until_viewable(
                self.window, viewable=False,
                what="the main window sent back to the tray by 'Minimieren'")


def tray_menu_keys(caption):
    """The keys that choose the tray menu's item with that caption in the menu just opened."""
    caption = "Start" if caption == "Stop" else caption
    if caption in TRAY_MENU_FROM_THE_TOP:
        return ("Down",) * (TRAY_MENU_FROM_THE_TOP.index(caption) + 1) + ("Return",)
    return ("Up",) * (TRAY_MENU_FROM_THE_BOTTOM.index(caption) + 1) + ("Return",)


def box_texts(box):
    """What a box shows: its labels' texts and its buttons' captions."""
    shown = [node for node in box.descendants() if node.showing]
    return ([node.name for node in shown if node.role == Role.LABEL and node.name],
            sorted(node.name for node in shown if node.role == Role.PUSH_BUTTON))
