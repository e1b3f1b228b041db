"""A real minute, no clock set ahead, in the real program on a virtual desktop: "Start" from the
tray menu, and the notice comes in the end second, centred, frameless and above another
program's window, and stays above it when that window is brought to the front; the program is
idle again; "Schliessen" closes the notice and "Start" starts a new countdown at once."""

import time
import unittest

from steepora_e2e import steepora, x11
from steepora_e2e.clock import clock_seconds, local_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.pictures import Geometry, colour_near
from steepora_e2e.waiting import WAIT, wait_for

NOTICE_SIZE = (526, 121)
NOTICE_BACKGROUND = (0, 128, 170)
LIME = (0, 255, 0)
MAROON = (128, 0, 0)
OTHER_TITLE = "Ein anderes Programm"
OTHER_PLACE = Geometry(132, 104, 760, 560)  # covers the middle of the screen
IDLE_MENU = {"Options": (True, False), "1 Min": (True, True), "3 Min (Ei)": (True, False),
             "5 Min ()": (True, False), "8 Min (Reis)": (True, False), "15 Min": (True, False),
             "Start": (True, False), "Beenden": (True, False)}  # (enabled, checked)


class RealMinuteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def open_other_window(self):
        other = self.desktop.start_helper("xmessage", [
            "xmessage", "-title", OTHER_TITLE, "-bg", "white", "-geometry",
            f"{OTHER_PLACE.width}x{OTHER_PLACE.height}+{OTHER_PLACE.x}+{OTHER_PLACE.y}",
            "Ein anderes Programm liegt vorn"])
        self.addCleanup(self.desktop.stop_helper, other)
        window = self.desktop.display.find_window(OTHER_TITLE)  # xmessage sets no _NET_WM_PID
        self.desktop.display.activate(window)
        return window

    def assert_notice_on_top(self, program, notice, other):
        stacking = self.desktop.display.stacking()
        self.assertGreater(stacking.index(notice), stacking.index(other),
                           f"expected the notice {notice} above {other} in {stacking}")
        picture = program.window_picture(notice)
        background = picture.share(lambda pixel: colour_near(pixel, NOTICE_BACKGROUND, 12))
        self.assertGreater(background, 0.6, "expected the notice's colour on the screen at its "
                                            f"place, saw {background:.0%} of it")

    def test_a_real_minute_ends_with_the_notice_centred_on_top_in_its_second(self):
        program = steepora.start_in_tray(self.desktop)
        self.addCleanup(program.kill)
        other = self.open_other_window()
        since = program.mark()
        program.choose_from_tray_menu("Start")
        started = time.time()
        end_text = program.end_time_shown()
        end_at = started - started % 1 + seconds_between(clock_seconds(end_text),
                                                         local_seconds(started))
        alarm = program.watch_for_alarm(since, timeout=WAIT + max(0.0, end_at - time.time()))
        notice = alarm.notice.window
        self.assertEqual(alarm.second, end_text, f"expected the alarm in the end second "
                                                 f"{end_text}; the clock showed "
                                                 f"{[text for _, text in alarm.readings]}")
        self.assertGreaterEqual(alarm.notice.received, end_at,
                                f"expected no notice before the end second {end_text}; it came "
                                f"{end_at - alarm.notice.received:.2f} s early")

        frame = program.window_frame(notice)
        geometry = frame.geometry
        self.assertEqual(geometry[2:], NOTICE_SIZE)
        self.assertLessEqual(abs(geometry.x - (x11.SCREEN_WIDTH - NOTICE_SIZE[0]) / 2), 1)
        self.assertLessEqual(abs(geometry.y - (x11.SCREEN_HEIGHT - NOTICE_SIZE[1]) / 2), 1)
        self.assertEqual(frame.outer, geometry, "expected no frame")
        self.assertIn("_NET_WM_STATE_ABOVE", frame.state)
        self.assertFalse(program.main_window_shown())

        time.sleep(0.3)  # painted
        self.assert_notice_on_top(program, notice, other)
        # The other program's window brought to the front: the notice stays above it.
        self.desktop.display.click(OTHER_PLACE.x + 40, OTHER_PLACE.y + 40)
        self.desktop.display.activate(other)
        time.sleep(0.3)
        self.assert_notice_on_top(program, notice, other)
        screen = self.desktop.display.screenshot()
        picture = screen.crop(geometry)
        lime = picture.share(lambda pixel: colour_near(pixel, LIME, 40))
        maroon = picture.share(lambda pixel: colour_near(pixel, MAROON, 40))
        saved = self.desktop.artifact_path("notice.png")
        screen.crop(Geometry(geometry.x - 30, geometry.y - 30, geometry.width + 60,
                             geometry.height + 60)).save_png(saved)
        self.assertGreater(lime, 0.05, f"expected the lime text, saw {lime:.1%} ({saved})")
        self.assertGreater(maroon, 0.01, f"expected the maroon shadow, saw {maroon:.1%} ({saved})")

        # Idle again, and the tray menu works while the notice is up.
        program.wait_for_cup("red")
        self.assertEqual(program.start_stop.name, "Start")
        self.assertEqual(program.read_tray_menu(), IDLE_MENU)
        program.close_notice()
        program.choose_from_tray_menu("Start")
        wait_for(lambda: program.start_stop.name, lambda name: name == "Stop", timeout=WAIT,
                 expected="a new countdown at once after the notice")
        program.wait_for_cup("green")


if __name__ == "__main__":
    unittest.main()
