"""The program in the notification area, on a virtual desktop: the start in the tray, the two
cups, the menu with its presets, Start and Stop, the quit question, what clicks and the close
keystroke do, the notification area going away and coming back, and the end of the session.
Idle in the tray the half-second tick stands still: the window shown again shows the time at
once, and a countdown started from the tray fires in its end second, also after the clock moved
or the program was stopped meanwhile."""

import os
import signal
import time
import unittest

from steepora_e2e import steepora, x11
from steepora_e2e.accessibility import Role
from steepora_e2e.clock import clock_seconds, local_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.cups import cup_colours
from steepora_e2e.pictures import Geometry
from steepora_e2e.session_manager import SessionManager
from steepora_e2e.steepora import MAIN_TITLE
from steepora_e2e.waiting import WAIT, wait_for

MENU = [
    (Role.MENU_ITEM, "Options"),
    (Role.SEPARATOR, ""),
    (Role.MENU_ITEM, "1 Min"),
    (Role.MENU_ITEM, "3 Min (Ei)"),
    (Role.MENU_ITEM, "5 Min ()"),
    (Role.MENU_ITEM, "8 Min (Reis)"),
    (Role.MENU_ITEM, "15 Min"),
    (Role.SEPARATOR, ""),
    (Role.MENU_ITEM, "Start"),
    (Role.SEPARATOR, ""),
    (Role.MENU_ITEM, "Beenden"),
]
# Menu item and the radio button of the main window it chooses.
PRESETS = {
    "1 Min": "1 Min",
    "3 Min (Ei)": "3 Min (Ei)",
    "5 Min ()": "5 Min",
    "8 Min (Reis)": "8 Min (Reis)",
    "15 Min": "15 Min",
}
RADIO_BUTTONS = [*PRESETS.values(), "Sonstige"]
QUIT_QUESTION = "\nMöchten Sie wirklich Steepora 1.0 beenden?"
NO_TRAY_ERROR = "Cannot Create System Shell Notification Icon."
TRAY_CORNER = Geometry(x11.SCREEN_WIDTH - 80, 0, 80, 26)  # trayer, top right


STILL_FOR = 2.2  # seconds: the clock label would have turned over twice


class TrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def start(self, env=None):
        program = steepora.start_in_tray(self.desktop, env=env)
        self.addCleanup(program.kill)
        return program

    # -- helpers -------------------------------------------------------------------------------

    def wait_until_no_cup_at(self, icon):
        """Waits until the place icon (a Geometry) of an ended program's tray icon shows no
        cup."""
        wait_for(lambda: cup_colours(self.desktop.display.screenshot().crop(icon)),
                 lambda shares: max(shares) < 0.01, idle=self.desktop.display.events.idle,
                 expected=f"no cup left in the tray at {icon} (shares of red and green)")

    def save_tray(self, name, region=TRAY_CORNER, factor=4):
        picture = self.desktop.display.screenshot().crop(region).scaled(factor)
        path = self.desktop.artifact_path(name)
        picture.save_png(path)
        return path

    @staticmethod
    def items(menu):
        return {item.name: item for item in menu.children() if item.role == Role.MENU_ITEM}

    @staticmethod
    def checked_items(menu):
        return [item.name for item in menu.children() if item.checked]

    def radio(self, program, name):
        return program.app.find(role=Role.RADIO_BUTTON, name=name)

    def assert_no_box(self, program):
        boxes = program.app.search(role=Role.ALERT)
        self.assertEqual(boxes, [], f"expected no message box, saw {boxes}: "
                                    f"{[box.children() for box in boxes]}")

    # -- tests ---------------------------------------------------------------------------------

    def test_starts_in_the_tray_with_the_red_cup(self):
        mark = self.desktop.display.events.mark()
        program = steepora.start(self.desktop)
        self.addCleanup(program.kill)
        first = program.start_window(mark)
        program.wait_until_in_tray(mark)
        if first.kind == "shown":  # else hidden before the window manager got to it
            hidden = program.main_window_hidden(since=mark)
            visible_for = hidden.received - first.received
            self.assertLess(visible_for, 1.5, "expected the main window to show for about half "
                                              f"a second, it stayed {visible_for:.2f} s")
        self.assertTrue(program.running)

        geometry = program.tray_icon_geometry()
        self.assertEqual(geometry[2:], (22, 22), f"expected a 22 x 22 icon in trayer: {geometry}")
        program.wait_for_cup("red")
        self.save_tray("tray-idle.png")

        # Only the first tick hides: shown again, the window stays.
        program.show_main_window()
        time.sleep(1.6)
        self.assertTrue(program.main_window_shown(),
                        "expected the main window still shown three ticks after 'Options'")

    def test_a_menu_opened_while_the_window_shows_at_the_start_stays_open(self):
        # Hiding the window makes the program inactive, and Qt closes an open menu then: the
        # first tick leaves the window shown until the menu has closed. Whether the right-click
        # comes before the first tick is up to the machine: a start where it did not is tried
        # again.
        for _ in range(3):
            mark = self.desktop.display.events.mark()
            program = steepora.start(self.desktop)
            self.addCleanup(program.kill)
            first = program.start_window(mark)
            if first.kind == "shown":  # not hidden before the window manager got to it
                menu = program.open_tray_menu()
                if program.main_window_shown():
                    break
            program.kill()
        else:
            self.skipTest("the first tick came before the tray menu was open (or the window "
                          "manager mapped the window), three times")
        program.find_widgets()
        program.assert_clock_runs()
        self.assertTrue(menu.showing, "expected the tray menu still open after a tick")
        self.assertTrue(program.main_window_shown(),
                        "expected the main window shown while the menu is open")
        closed = self.desktop.display.events.mark()
        program.close_tray_menu(menu)
        program.main_window_hidden(since=closed,
                                   what="the main window to hide once the menu closed")

    def test_menu_lists_the_items_at_the_mouse(self):
        program = self.start()
        menu = program.open_tray_menu()
        mouse_x, mouse_y = self.desktop.display.mouse_position()
        children = [(item.role, item.name) for item in menu.children()]
        self.assertEqual(children, MENU)
        self.assertEqual(self.checked_items(menu), ["1 Min"])
        disabled = [name for name, item in self.items(menu).items() if not item.enabled]
        self.assertEqual(disabled, [], "expected every item enabled while idle")

        place = menu.extents()
        self.assertTrue(place.x <= mouse_x < place.x + place.width
                        and abs(place.y - mouse_y) <= 2,
                        f"expected the menu to open at the mouse {mouse_x, mouse_y}: {place}")
        left = max(place.x - 10, 0)
        self.save_tray("tray-menu.png", Geometry(
            left, 0, x11.SCREEN_WIDTH - left, place.y + place.height + 10), factor=2)
        program.close_tray_menu(menu)

    def test_presets_from_the_menu_choose_the_radio_buttons_of_the_hidden_window(self):
        program = self.start()
        previous = "1 Min"
        # "3 Min (Ei)" comes last, to be seen in the window afterwards.
        for item in ("5 Min ()", "8 Min (Reis)", "15 Min", "1 Min", "3 Min (Ei)"):
            with self.subTest(item=item):
                menu = program.open_tray_menu()
                self.assertEqual(self.checked_items(menu), [previous])
                program.click_menu_item(self.items(menu)[item])
                wanted = PRESETS[item]
                wait_for(lambda: [name for name in RADIO_BUTTONS
                                  if self.radio(program, name).checked], lambda seen: seen ==
                         [wanted], expected=f"only the radio button {wanted!r} checked in the "
                                            "hidden window")
                self.assertFalse(program.main_window_shown())
                previous = item
        self.assert_no_box(program)

        menu = program.open_tray_menu()
        self.assertEqual(self.checked_items(menu), ["3 Min (Ei)"])
        program.click_menu_item(self.items(menu)["Options"])
        program.wait_until_main_window_shown("the main window shown by 'Options'")
        self.assertTrue(self.radio(program, "3 Min (Ei)").checked)
        length_box = program.app.find(role=Role.SPIN_BUTTON)
        self.assertFalse(length_box.showing, "expected the length box hidden after a preset")

        # "Sonstige" leaves no preset item checked.
        program.click(self.radio(program, "Sonstige"))
        wait_for(lambda: length_box.showing, expected="the length box shown by 'Sonstige'")
        menu = program.open_tray_menu()
        self.assertEqual(self.checked_items(menu), [])
        program.close_tray_menu(menu)

    def test_start_and_stop_from_the_menu_switch_the_cup_and_lock_the_presets(self):
        program = self.start()
        program.choose_from_tray_menu("Start")
        program.wait_for_cup("green")
        self.save_tray("tray-counting.png")
        disabled_radios = [name for name in RADIO_BUTTONS
                           if not self.radio(program, name).enabled]
        self.assertEqual(disabled_radios, RADIO_BUTTONS, "expected the lengths locked")
        self.assertTrue(self.radio(program, "nur Visual (Infobox)").enabled)
        self.assertEqual((program.start_stop.name, program.start_stop.enabled), ("Stop", True))

        menu = program.open_tray_menu()
        children = [(item.role, item.name) for item in menu.children()]
        self.assertEqual(children, [(role, "Stop" if name == "Start" else name)
                                    for role, name in MENU])
        enabled = {name: item.enabled for name, item in self.items(menu).items()}
        self.assertEqual(enabled, {"Options": True, "1 Min": False, "3 Min (Ei)": False,
                                   "5 Min ()": False, "8 Min (Reis)": False, "15 Min": False,
                                   "Stop": True, "Beenden": True})
        self.assertEqual(self.checked_items(menu), ["1 Min"])
        place = menu.extents()
        self.save_tray("tray-menu-counting.png", Geometry(
            place.x - 10, 0, x11.SCREEN_WIDTH - place.x + 10, place.y + place.height + 10),
            factor=2)

        program.click_menu_item(self.items(menu)["Stop"])
        program.wait_for_cup("red")
        menu = program.open_tray_menu()
        self.assertIn("Start", self.items(menu))
        disabled = [name for name, item in self.items(menu).items() if not item.enabled]
        self.assertEqual(disabled, [], "expected every item enabled after Stop")
        program.close_tray_menu(menu)
        self.assertTrue(all(self.radio(program, name).enabled for name in RADIO_BUTTONS))

    def test_beenden_no_changes_nothing_and_yes_ends_the_program(self):
        program = self.start()
        clock = program.app.find(role=Role.LABEL, description="Aktuelle Uhrzeit")
        program.choose_from_tray_menu("Start")
        program.wait_for_cup("green")

        def ask():
            program.choose_from_tray_menu("Beenden")
            box = program.app.find(role=Role.ALERT, name="Beenden?")
            box.find(role=Role.LABEL, name=QUIT_QUESTION)
            buttons = [node.name for node in box.descendants()
                       if node.role == Role.PUSH_BUTTON and node.showing]
            self.assertEqual(sorted(buttons), ["Ja", "Nein"])
            return box

        box = ask()
        # The clock goes on behind the question.
        before = clock.name
        wait_for(lambda: clock.name, lambda text: text != before,
                 expected=f"the clock to move on from {before} while the question is up")
        program.click(box.find(role=Role.PUSH_BUTTON, name="Nein"))
        wait_for(lambda: program.app.search(role=Role.ALERT), lambda boxes: not boxes,
                 expected="the question gone after No")
        self.assertTrue(program.running, "expected the program to go on after No")
        self.assertFalse(program.main_window_shown())
        program.wait_for_cup("green")
        self.assertEqual(program.start_stop.name, "Stop", "expected the countdown to go on")

        icon = program.tray_icon_geometry()
        box = ask()
        program.click(box.find(role=Role.PUSH_BUTTON, name="Ja"))
        self.assertEqual(program.wait(timeout=WAIT), 0,
                         f"expected exit status 0; stderr:\n{program.stderr()}")
        self.wait_until_no_cup_at(icon)

    def test_close_keystroke_hides_and_clicks_on_the_icon_show_nothing(self):
        program = self.start()
        program.show_main_window()
        program.close_main_window_by_keystroke()
        self.assertTrue(program.running)

        for name, double in (("left click", False), ("double click", True)):
            with self.subTest(click=name):
                mark = self.desktop.accessibility.mark()
                time.sleep(0.6)  # no double click with the click before
                program.click_tray_icon(double)
                time.sleep(1.0)
                self.assertEqual(program.windows(), [],
                                 f"expected nothing of the program shown after a {name}")
                with self.assertRaises(AssertionError, msg=f"a {name} opened the menu"):
                    program.wait_until_menu_opened(mark, timeout=0.2)
        self.assertTrue(program.running)

    def test_icon_comes_back_with_its_image_when_the_notification_area_restarts(self):
        program = self.start()
        self.addCleanup(self.restart_tray_if_gone)
        program.choose_from_tray_menu("Start")
        for ending, kill, cup in (("killed", True, "green"), ("stopped", False, "red")):
            with self.subTest(trayer=ending):
                program.wait_for_cup(cup)
                self.desktop.tray.stop(kill=kill)
                wait_for(lambda: program.tray_icons(), lambda icons: not icons,
                         expected="no tray icon while trayer is gone")
                time.sleep(0.5)
                self.assertEqual(program.windows(), [],
                                 "expected nothing of the program shown without a tray")
                self.assertTrue(program.running, "expected the program to go on without a tray")
                self.desktop.tray.start()
                program.find_tray_icon(timeout=WAIT)
                program.wait_for_cup(cup)
                # The menu comes back with the icon: Stop, then Start again.
                program.choose_from_tray_menu("Stop" if kill else "Start")
        program.wait_for_cup("green")

    def restart_tray_if_gone(self):
        if not self.desktop.tray.running():
            self.desktop.tray.start()

    def test_without_a_notification_area_the_error_box_ends_the_program(self):
        self.desktop.tray.stop()
        self.addCleanup(self.restart_tray_if_gone)
        program = steepora.start(self.desktop)
        self.addCleanup(program.kill)
        program.find_application()
        box = program.message_box(MAIN_TITLE)
        box.find(role=Role.LABEL, name=NO_TRAY_ERROR)
        shown = [(node.role, node.name) for node in box.descendants()
                 if node.showing and node.role in (Role.PUSH_BUTTON, Role.LABEL, Role.IMAGE)]
        self.assertEqual(sorted(shown), [(Role.IMAGE, ""), (Role.LABEL, NO_TRAY_ERROR),
                                         (Role.PUSH_BUTTON, "OK")],
                         "expected the icon, the error text and OK only")
        self.assertTrue(program.running, "expected the program to wait for OK")
        program.click(box.find(role=Role.PUSH_BUTTON, name="OK"))
        self.assertEqual(program.wait(timeout=WAIT), 1,
                         f"expected exit status 1, a failure; stderr:\n{program.stderr()}")

    def test_session_end_ends_the_program_at_once_without_a_question(self):
        # The ways a session or a terminal ends the program, mid-countdown: the signals, and the
        # session manager's logout (a save because the session ends, then Die).
        manager = self.enterContext(SessionManager())
        endings = [(sig.name, None, lambda program, sig=sig: program.popen.send_signal(sig))
                   for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)]
        endings.append(("the session manager's end of the session", manager.env,
                        lambda program: manager.end_session()))
        for name, env, end in endings:
            with self.subTest(ending=name):
                program = self.start(env)
                program.choose_from_tray_menu("Start")
                program.wait_for_cup("green")
                icon = program.tray_icon_geometry()
                end(program)
                self.assertEqual(program.wait(timeout=WAIT), 0,
                                 f"expected exit status 0 after {name}; stderr:\n"
                                 f"{program.stderr()}")
                self.wait_until_no_cup_at(icon)

    def test_a_window_shown_while_the_tick_stands_still_shows_the_time_at_once(self):
        program = self.start()
        before = program.clock_label.name
        time.sleep(STILL_FOR)
        self.assertEqual(program.clock_label.name, before,
                         "expected the clock label still while the program is idle in the tray")
        program.show_main_window()
        asked = time.time()
        shown = program.clock_label.name
        answered = time.time()
        # The label shows a second between the one before the question (read just before it
        # turned) and the one of the answer, however long the answer took on a busy machine.
        after_asking = seconds_between(clock_seconds(shown), local_seconds(asked))
        before_answer = seconds_between(clock_seconds(shown), local_seconds(answered))
        self.assertTrue(after_asking >= -1 and before_answer <= 0,
                        f"expected the time of day as the window showed, saw {shown}, "
                        f"{after_asking:+d} s off the moment it was asked")
        program.assert_clock_runs()

    def test_a_countdown_started_from_the_tray_fires_in_its_end_second(self):
        def clock_moved(program, clock):
            clock.set_ahead(clock.ahead + 3 * 3600)

        def stopped_and_continued(program, clock):
            os.kill(program.pid, signal.SIGSTOP)
            try:
                clock.set_ahead(clock.ahead + 300)  # five minutes pass on its clock meanwhile
                time.sleep(STILL_FOR)
            finally:
                os.kill(program.pid, signal.SIGCONT)

        for meanwhile, happen in (("nothing", None), ("the clock moved on", clock_moved),
                                  ("the program stopped", stopped_and_continued)):
            with self.subTest(meanwhile=meanwhile):
                clock = self.desktop.fake_clock()
                program = self.start(env=clock.env(every_reading=True))
                if happen:
                    happen(program, clock)
                since = program.mark()
                program.start_countdown_ending_soon(clock)  # by the tray menu's "Start"
                end_text = program.end_label.name
                alarm = program.watch_for_alarm(since)
                self.assertEqual(alarm.second, end_text,
                                 f"expected the alarm in the end second {end_text}; the clock "
                                 f"showed {[text for _, text in alarm.readings]}")
                program.close_notice()
                program.kill()

    def test_a_session_end_while_idle_in_the_tray_ends_the_program(self):
        manager = self.enterContext(SessionManager())
        for name, env, end in (
                ("SIGTERM", None, lambda program: program.popen.send_signal(signal.SIGTERM)),
                ("the session manager's end of the session", manager.env,
                 lambda program: manager.end_session())):
            with self.subTest(ending=name):
                program = self.start(env)
                self.assertEqual(program.start_stop.name, "Start")
                end(program)
                self.assertEqual(program.wait(timeout=WAIT), 0,
                                 f"expected exit status 0 after {name}; stderr:\n"
                                 f"{program.stderr()}")


if __name__ == "__main__":
    unittest.main()
