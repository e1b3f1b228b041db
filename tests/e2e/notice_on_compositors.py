"""The notice on the compositors of GNOME, Plasma and sway, the program through their XWayland as
in their Wayland sessions (compositors.py): above a maximised window of another program, still
above after a click on that window, centred, and taking the keys. A test_notice_on_<desktop>.py
names the compositor (one desktop a test process). Over a fullscreen window too, where the notice
is seen above one (mutter, KWin 6, and sway, which leaves fullscreen for it)."""

import re
import shutil
import time
import unittest

from steepora_e2e import compositors, desktop_trays, steepora, wayland
from steepora_e2e.accessibility import Role
from steepora_e2e.pictures import colour_near
from steepora_e2e.processes import DesktopError
from steepora_e2e.steepora import MAIN_TITLE, NOTICE_TITLE
from steepora_e2e.waiting import WAIT, wait_for

NOTICE_SIZE = (526, 121)
NOTICE_BACKGROUND = (0, 128, 170)
OUTPUT = compositors.OUTPUT
OTHER_TITLE = "Ein anderes Programm"


class NoticeOnCompositor:
    compositor = None  # a compositors.Compositor subclass

    @classmethod
    def setUpClass(cls):
        for program in (cls.compositor.program, "Xwayland",
                        *desktop_trays.tray_programs(cls.compositor)):
            if shutil.which(program) is None:
                raise unittest.SkipTest(f"{program} is not installed (scripts/packages/test.txt)")
        try:
            cls.desktop = cls.enterClassContext(compositors.CompositorDesktop(cls.compositor))
        except DesktopError as error:
            if str(error).startswith(cls.compositor.name):
                raise unittest.SkipTest(f"{cls.compositor.name} cannot run here: {error}") \
                    from None
            raise
        # Measured before any program runs: the notice, above all, would hide it.
        cls.plain_window_misplaced = cls.desktop.display.misplaced_plain_window()

    def open_other_window(self, state):
        """Another program's window in that state (_NET_WM_STATE's names, as wmctrl takes
        them), set by the window manager; returns it and its helper process."""
        display = self.desktop.display
        other = self.desktop.start_helper("xmessage", [
            "xmessage", "-title", OTHER_TITLE, "-bg", "white", "Ein anderes Programm liegt vorn"])
        self.addCleanup(self.desktop.stop_helper, other)
        window = display.find_window(OTHER_TITLE)  # xmessage sets no _NET_WM_PID

        def asked_and_placed():
            # A window manager takes the request only for a window it manages already, which
            # nothing on the window tells: asked again until it holds (adding a state it has
            # changes nothing).
            self.desktop.run(["wmctrl", "-i", "-r", hex(window), "-b", f"add,{state}"])
            return display.window_geometry(window)

        wait_for(asked_and_placed, lambda place: place.width >= OUTPUT.width * 0.9
                 and place.height >= OUTPUT.height * 0.8, timeout=WAIT, interval=0.5,
                 expected=f"{OTHER_TITLE} {state}")
        return window, other

    def active_window(self):
        return int((self.desktop.display.root_property("_NET_ACTIVE_WINDOW") or [0])[0])

    def wait_until_active(self, window, what):
        wait_for(self.active_window, lambda active: active == window, timeout=WAIT,
                 expected=f"{what} ({window:#x}) the active window")

    def notice_share(self, picture, place):
        return picture.crop(place).share(lambda pixel: colour_near(pixel, NOTICE_BACKGROUND, 12))

    def assert_notice_drawn(self, place, when):
        """The screen shows the notice at its place (its background colour)."""
        picture = self.desktop.display.screenshot()
        saved = self.desktop.artifact_path(f"notice-{self.compositor.name}-{when}.png")
        picture.save_png(saved)
        share = self.notice_share(picture, place)
        self.assertGreater(share, 0.6, f"expected the notice drawn at {place} {when}, saw "
                                       f"{share:.0%} of its colour ({saved})")

    def assert_notice_above(self, notice, other, when):
        """The window manager's stacking order has the notice above the other window, where it
        is the order the compositor draws in."""
        if self.compositor.draws_x_stacking:
            stacking = self.desktop.display.stacking()
            self.assertGreater(stacking.index(notice), stacking.index(other),
                               f"expected the notice above {OTHER_TITLE} {when}: {stacking}")

    def test_the_notice_stays_above_another_window_centred_and_takes_the_keys(self):
        # A maximised window, and a fullscreen one (a video, a presentation) where the
        # compositor draws a window above such a one at all.
        for case, state in (("maximised", "maximized_vert,maximized_horz"),
                            ("fullscreen", "fullscreen")):
            with self.subTest(case):
                compositor = self.desktop.compositor
                if case == "fullscreen" and not compositor.shows_notice_over_fullscreen:
                    self.skipTest(f"{self.compositor.name} shows no notice over a fullscreen "
                                  "window (docs/wayland.md)")
                self.check_notice_above(state)

    def start_in_tray(self, env=None):
        """The program and its session clock, its window shown once and sent to the tray."""
        clock = self.desktop.fake_clock()
        program = steepora.start(self.desktop, env=dict(clock.env(), **(env or {})))
        self.addCleanup(program.kill)
        item = self.desktop.tray.item(program)
        program.app = self.desktop.accessibility.application(pid=program.pid)
        window = program.app.find(role=Role.FILLER, name=MAIN_TITLE)
        wait_for(lambda: window.showing, lambda showing: not showing, timeout=WAIT,
                 expected="the main window hidden by the first tick")
        # The desktop's own notification area shows the icon and opens the menu it draws;
        # the fake one has the item's menu chosen over D-Bus, as a notification area would.
        if self.desktop.tray.draws_icons:
            program.wait_for_cup("red")
            program.choose_from_tray_menu("Options")
        else:
            item.click("Options")
        wait_for(lambda: window.showing, timeout=WAIT, expected="the main window shown")
        program.clock_label = program.app.find(role=Role.LABEL, description="Aktuelle Uhrzeit")
        program.end_label = program.app.find(role=Role.LABEL, description="Endzeit des Countdowns")
        program.start_stop = program.app.find(role=Role.PUSH_BUTTON, name=re.compile("Start|Stop"))
        program.app.find(role=Role.PUSH_BUTTON, name="Minimieren").press()
        return program, clock

    def wait_for_notice(self, program, clock, tray_in_sight=True):
        """Counts down a minute to its end and waits for the notice; returns its dialog.
        tray_in_sight: whether the notification area is on the screen meanwhile, where it
        draws the icons, to show the green cup of the countdown."""
        def start():
            program.start_stop.press()
            if self.desktop.tray.draws_icons and tray_in_sight:
                program.wait_for_cup("green")

        end_at = program.start_countdown_ending_soon(clock, start=start)
        # Seen by its accessible state: KWin maps a frame around a frame around the window,
        # which the desktop's X event watcher does not trace back to the program.
        dialog = program.app.find(role=Role.DIALOG, name=NOTICE_TITLE)
        wait_for(lambda: dialog.showing, timeout=WAIT + max(0.0, end_at - time.time()),
                 expected="the notice shown at the end of the countdown")
        return dialog

    def check_notice_above(self, state):
        desktop = self.desktop
        program, clock = self.start_in_tray()
        other, helper = self.open_other_window(state)
        self.wait_until_active(other, OTHER_TITLE)

        # A fullscreen window covers the bar (sway draws its layer below such a window).
        self.wait_for_notice(program, clock, tray_in_sight=state != "fullscreen")
        notice = desktop.display.find_window(NOTICE_TITLE, program.pid)
        # Where the screen shows it: a compositor may draw an X window elsewhere than it tells
        # the X client and the X window manager (sway 1.10 does).
        painted = NOTICE_SIZE[0] * NOTICE_SIZE[1] * 0.6 / (OUTPUT.width * OUTPUT.height)
        wait_for(lambda: self.notice_share(desktop.display.screenshot(), OUTPUT),
                 lambda share: share > painted, timeout=WAIT, expected="the notice painted")
        place = wayland.bounding_box(desktop.display.screenshot(),
                                     lambda pixel: colour_near(pixel, NOTICE_BACKGROUND, 12))
        print(f"\n{self.compositor.name}: the notice drawn at {place}, at "
              f"{desktop.display.window_geometry(notice)} by X")
        self.assertEqual(desktop.display.window_geometry(notice)[2:], NOTICE_SIZE)
        centred = (abs(place.x - (OUTPUT.width - NOTICE_SIZE[0]) / 2) <= 1
                   and abs(place.y - (OUTPUT.height - NOTICE_SIZE[1]) / 2) <= 1)
        with self.subTest("centred"):
            misplaced = self.plain_window_misplaced
            if not centred and misplaced:
                self.skipTest(f"{self.compositor.name} draws X windows without a background off "
                              f"the place it gives them: a plain one, centred by X, at "
                              f"{misplaced}; the notice at {place} (docs/wayland.md)")
            self.assertTrue(centred, f"expected the notice centred, it is drawn at {place}")
        self.wait_until_active(notice, "the notice")
        self.assert_notice_above(notice, other, "when it came")
        self.assert_notice_drawn(place, "when it came")

        # A click on the other window, beside the notice, brings that window to the front.
        desktop.display.click(OUTPUT.width // 2, OUTPUT.height - 60)
        self.wait_until_active(other, f"{OTHER_TITLE}, clicked,")
        self.assert_notice_above(notice, other, "after the click on the other window")
        self.assert_notice_drawn(place, "after the click on the other window")

        # Back on the notice, it takes the keys: Escape closes it, as a dialog's key.
        desktop.display.click(place.x + 20, place.y + 20)
        self.wait_until_active(notice, "the notice, clicked,")
        desktop.display.key("Escape")
        wait_for(lambda: program.notices(), lambda ids: not ids, timeout=WAIT,
                 expected="the notice closed by Escape")
        self.assertTrue(program.running)
        program.kill()
        desktop.stop_helper(helper)
