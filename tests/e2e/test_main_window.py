"""The main window of the real program on a virtual desktop: where it appears and how it looks,
the running clock, Start and Stop, dragging the frameless window, the web address, and closing
(which only hides it; "Beenden" in the tray menu ends the program)."""

import os
import time
import unittest

from steepora_e2e import steepora, x11
from steepora_e2e.accessibility import Role
from steepora_e2e.clock import CLOCK_TEXT, clock_seconds, clock_text, local_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.pictures import Geometry, colour_near
from steepora_e2e.processes import mapped_files
from steepora_e2e.waiting import WAIT, wait_for

TITLE = "Steepora 1.0"
CLIENT_WIDTH, CLIENT_HEIGHT = 449, 300
PANEL_COLOUR = (0, 128, 170)
BLACK = (0, 0, 0)
CLOCK_YELLOW = (255, 255, 0)
END_TIME_GREEN = (0, 128, 0)
# Window-relative places.
PANEL1 = Geometry(8, 8, 129, 35)
ENDP = Geometry(8, 48, 129, 35)
PLAIN_PANEL_POINT = (300, 290)
# Points where the controls lying over the picture paint the panel colour (no glyph there).
PANEL_COLOURED_POINTS = [
    ("plain background", PLAIN_PANEL_POINT),
    ("group box Laufzeit", (166, 188)),
    ("radio button 1 Min, right of its text", (130, 120)),
    ("check box, top row", (436, 184)),
]
WEB_ADDRESS_POINT = (300, 24)  # inside Image2 (152, 4, 289 x 41)
STB_CENTRE = (192 + 241 // 2, 216 + 33 // 2)
RB3_TEXT_POINT = (16 + 16 + 40, 88 + 72 + 8)  # on the words "5 Min", right of the indicator
MAKER_ADDRESS = "https://www.steepora.example"


def inset(geometry, margin):
    return Geometry(geometry.x + margin, geometry.y + margin, geometry.width - 2 * margin,
                    geometry.height - 2 * margin)


class MainWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        # No test may open a real browser.
        cls.xdg_open = cls.desktop.fake_command("xdg-open")

    def setUp(self):
        # The program starts in the tray: its first tick hides the window; "Options" shows it.
        self.program = steepora.start_in_tray(self.desktop)
        self.addCleanup(self.program.kill)
        self.appeared_at = self.geometry()
        self.app = self.program.app
        self.clock = self.program.clock_label
        self.program.show_main_window()

    # -- helpers -------------------------------------------------------------------------------

    def geometry(self):
        return self.program.window_geometry()

    def window_picture(self):
        return self.program.window_picture()

    def assert_near(self, seen, expected, tolerance, what):
        self.assertTrue(abs(seen - expected) <= tolerance,
                        f"expected {what} {expected} (within {tolerance}), saw {seen}")

    def wait_for_clock(self):
        return wait_for(lambda: self.clock.name, CLOCK_TEXT.fullmatch, timeout=WAIT,
                        expected="the clock label to show HH:MM:SS")

    def panel_share(self, picture, rect):
        return picture.crop(rect).share(lambda pixel: colour_near(pixel, PANEL_COLOUR, 12))

    # -- tests ---------------------------------------------------------------------------------

    def test_window_appears_centred_frameless_and_titled(self):
        appeared = self.appeared_at
        self.assertEqual((appeared.width, appeared.height), (CLIENT_WIDTH, CLIENT_HEIGHT),
                         f"expected a client area of 449 x 300, saw {appeared}")
        self.assert_near(appeared.x, (x11.SCREEN_WIDTH - CLIENT_WIDTH) / 2, 1.5, "left edge")
        self.assert_near(appeared.y, (x11.SCREEN_HEIGHT - CLIENT_HEIGHT) / 2, 1, "top edge")

        geometry = self.geometry()
        self.assertEqual(geometry, appeared, "expected 'Options' to show the window where it was")
        frame = self.program.window_frame()
        self.assertIn(frame.extents, (None, (0, 0, 0, 0)),
                      f"expected no frame, saw extents {frame.extents}")
        self.assertEqual(frame.outer, geometry,
                         f"expected the frame to be the client area {geometry}, saw {frame.outer}")
        self.assertEqual(frame.title, TITLE)
        self.app.find(role=Role.FILLER, name=TITLE)

    def test_picture_shows_background_and_clock_panel(self):
        self.wait_for_clock()
        picture = self.window_picture()
        saved = self.desktop.artifact_path("main-window.png")
        picture.save_png(saved)
        seen_in = f"(picture saved at {saved})"

        for place, point in PANEL_COLOURED_POINTS:
            with self.subTest(place=place):
                seen = picture.pixel(*point)
                self.assertTrue(colour_near(seen, PANEL_COLOUR, 12),
                                f"expected the panel colour {PANEL_COLOUR} at {place} {point}, "
                                f"saw {seen} {seen_in}")
        clock_panel = picture.crop(inset(PANEL1, 2))
        black = clock_panel.share(lambda pixel: colour_near(pixel, BLACK, 12))
        yellow = clock_panel.share(lambda pixel: colour_near(pixel, CLOCK_YELLOW, 40))
        self.assertGreater(black, 0.5, f"expected Panel1 mostly black, saw {black:.0%} {seen_in}")
        self.assertGreater(yellow, 0.03,
                           f"expected yellow digits in Panel1, saw {yellow:.1%} yellow {seen_in}")
        panel_at_endp = self.panel_share(picture, ENDP)
        self.assertGreater(panel_at_endp, 0.95,
                           f"expected ENDP hidden at start (panel colour there), saw only "
                           f"{panel_at_endp:.0%} panel colour {seen_in}")

    def test_painting_the_window_loads_no_image_plugin(self):
        # The group boxes' frame picture is read ahead as PNG, so no plugin is asked about it.
        wait_for(lambda: self.window_picture().pixel(*PLAIN_PANEL_POINT),
                 lambda seen: colour_near(seen, PANEL_COLOUR, 12), timeout=WAIT,
                 expected="the window painted with its background")
        plugins = sorted(path for path in mapped_files(self.program.pid)
                         if "/imageformats/" in path)
        self.assertEqual(plugins, [], "expected no image plugin loaded by the painted window")

    def test_the_window_at_the_start_loads_only_the_fonts_it_shows(self):
        # The form is built in its own font, so the desktop's default font (DejaVu Sans here),
        # which the window never shows, is not loaded for it. A program of its own: the setup's
        # has opened the tray menu, which is drawn in the default font.
        program = steepora.start_in_tray(self.desktop)
        self.addCleanup(program.kill)
        fonts = sorted(os.path.basename(path) for path in mapped_files(program.pid)
                       if path.endswith((".ttf", ".otf")))
        self.assertIn("LiberationSans-Regular.ttf", fonts, "expected the design font loaded")
        self.assertEqual([font for font in fonts if "DejaVu" in font], [],
                         f"expected no font the window does not show; loaded: {fonts}")

    def test_clock_shows_local_time_every_second(self):
        self.wait_for_clock()
        readings = []  # (label text, local time of day read right after it)
        watch_until = time.monotonic() + 3.6
        while time.monotonic() < watch_until:
            readings.append((self.clock.name, local_seconds()))
            time.sleep(0.05)

        for text, local in readings:
            self.assertRegex(text, CLOCK_TEXT)
            self.assertLessEqual(abs(seconds_between(clock_seconds(text), local)), 1,
                                 f"expected the clock near the local time {clock_text(local)}, "
                                 f"saw {text}")
        shown = [text for index, (text, _) in enumerate(readings)
                 if index == 0 or text != readings[index - 1][0]]
        steps = [seconds_between(clock_seconds(b), clock_seconds(a))
                 for a, b in zip(shown, shown[1:])]
        self.assertGreaterEqual(len(shown), 4, f"expected a new time every second, saw {shown}")
        self.assertEqual(steps, [1] * len(steps),
                         f"expected each second shown once in order, saw {shown}")

    def test_start_shows_end_time_and_stop_hides_it(self):
        start_stop = self.app.find(role=Role.PUSH_BUTTON, name="Start")
        end_time = self.app.find(role=Role.LABEL, description="Endzeit des Countdowns")
        self.assertFalse(end_time.showing, "expected ETIME hidden before Start")
        self.wait_for_clock()

        before = local_seconds()
        start_stop.press()
        wait_for(lambda: start_stop.name, lambda name: name == "Stop",
                 expected="STB to read 'Stop' after Start")
        after = local_seconds()
        self.assertTrue(end_time.showing, f"expected ETIME showing while counting, states "
                                          f"{sorted(end_time.states)}")
        shown = wait_for(lambda: end_time.name, CLOCK_TEXT.fullmatch, timeout=WAIT,
                         expected="ETIME to show the end time as HH:MM:SS")
        started = clock_seconds(shown) - 60  # the default length is 1 minute
        self.assertTrue(-1 <= seconds_between(started, before) and
                        seconds_between(started, after) <= 1,
                        f"expected the end time 1 minute after the start (between "
                        f"{clock_text(before + 60)} and {clock_text(after + 60)}), saw {shown}")

        def end_panel():
            picture = self.window_picture()
            return picture, picture.crop(inset(ENDP, 2))

        picture, panel = wait_for(end_panel, lambda seen: seen[1].share(
            lambda pixel: colour_near(pixel, BLACK, 12)) > 0.5,
            expected="ENDP drawn black on the screen while counting")
        green = panel.share(lambda pixel: colour_near(pixel, END_TIME_GREEN, 30))
        saved = self.desktop.artifact_path("main-window-counting.png")
        picture.save_png(saved)
        self.assertGreater(green, 0.03, f"expected green digits in ENDP, saw {green:.1%} green "
                                        f"(picture saved at {saved})")

        self.program.click_in_main_window(STB_CENTRE)  # Stop, by the mouse this time
        wait_for(lambda: start_stop.name, lambda name: name == "Start",
                 expected="STB to read 'Start' after a click on 'Stop'")
        wait_for(lambda: end_time.showing, lambda showing: not showing,
                 expected="ETIME hidden after Stop")
        wait_for(lambda: self.panel_share(self.window_picture(), ENDP), lambda share: share > 0.95,
                 expected="the panel colour at ENDP after Stop (share of panel-coloured pixels)")

    def test_dragging_a_handle_moves_the_window(self):
        handles = [  # what is pressed, window-relative point, how far the mouse moves
            ("clock text", (20, 20), (100, 60)),
            ("clock panel edge", (133, 25), (-150, 40)),
            ("group box Laufzeit", (166, 188), (60, -90)),
            ("group box Ausgabe", (392, 108), (-40, -50)),
            ("background picture", PLAIN_PANEL_POINT, (30, 50)),
        ]
        for handle, point, (dx, dy) in handles:
            with self.subTest(handle=handle):
                before = self.geometry()
                self.program.drag_in_main_window(point, (dx, dy))
                expected = before.moved(dx, dy)
                wait_for(self.geometry, lambda seen: abs(seen.x - expected.x) <= 2
                         and abs(seen.y - expected.y) <= 2 and seen[2:] == expected[2:],
                         timeout=WAIT, expected=f"the window dragged by {handle} at {expected}")

    def test_pressing_a_radio_button_checks_it_and_does_not_drag(self):
        five_minutes = self.app.find(role=Role.RADIO_BUTTON, name="5 Min")
        one_minute = self.app.find(role=Role.RADIO_BUTTON, name="1 Min")
        before = self.geometry()
        while_away = self.program.press_and_wander(RB3_TEXT_POINT)
        self.assertEqual(while_away, before, "expected the window to stay put while the mouse "
                                             "moved with the button pressed on '5 Min'")
        wait_for(lambda: five_minutes.checked, expected="'5 Min' checked after the click")
        self.assertFalse(one_minute.checked, "expected '1 Min' unchecked once '5 Min' is")
        self.assertEqual(self.geometry(), before)

    def test_web_address_click_opens_the_maker_address_and_does_not_drag(self):
        calls_before = len(self.xdg_open.calls())
        before = self.geometry()
        while_away = self.program.press_and_wander(WEB_ADDRESS_POINT)
        self.assertEqual(while_away, before, "expected the window to stay put while the mouse "
                                             "moved with the button pressed on the address")
        calls = wait_for(lambda: self.xdg_open.calls()[calls_before:], timeout=WAIT,
                         expected=f"xdg-open called with {MAKER_ADDRESS}")
        self.assertEqual(calls, [[MAKER_ADDRESS]])

    def test_closing_hides_the_window_and_beenden_ends_the_program_with_status_0(self):
        self.program.close_main_window()
        self.assertTrue(self.program.running, "expected the program to go on in the tray")
        self.program.find_tray_icon()

        self.program.choose_from_tray_menu("Beenden")
        self.program.find_window("Beenden?")
        question = self.app.find(role=Role.ALERT, name="Beenden?")
        question.find(role=Role.LABEL, name="\nMöchten Sie wirklich Steepora 1.0 beenden?")
        self.program.click(question.find(role=Role.PUSH_BUTTON, name="Ja"))
        self.assertEqual(self.program.wait(timeout=WAIT), 0,
                         f"expected exit status 0; stderr:\n{self.program.stderr()}")


if __name__ == "__main__":
    unittest.main()
