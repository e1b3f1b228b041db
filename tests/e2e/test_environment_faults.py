"""The real program while the desktop around it fails, on a virtual desktop: the sound server
killed while a sound plays and while idle and back at once or only after a while, missing at
the first play and started later, the notification area gone and back during a countdown and
over its alarm, the current directory removed, and an autostart folder the program may not
write.

The sound server is the desktop's PulseAudio null sink (its sound_server part), so that it
can be killed like a crash and started again; "sound.wav" is a 440 Hz tone, told apart from the
program's 988 Hz alert sound in the recordings. Alarms come from a clock set ahead by
libfaketime."""

import os
import shutil
import time
import unittest

from steepora_e2e import faults, sound, steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.sound import ALERT, TONE
from steepora_e2e.steepora import ACOUSTIC, MAIN_TITLE, MISSING_FILE

AUTOSTART_QUESTION = "AutoStart"
WRITE_FAILED = "Konnte Daten für 'Steepora 1.0' nicht setzen."
# Qt tries a sound server it lost once more 3 s later and gives up when it is not back by then.
BACK_AT_ONCE = 0.0
BACK_AFTER_A_WHILE = 5.0
HEARD_WITHIN = 2.0  # seconds of pressing "Play" again after the server is back


class EnvironmentFaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.server = cls.desktop.sound_server

    def setUp(self):
        if not self.server.running:  # a test that failed while the server was away
            self.server.start()

    def start(self, sound=None, clock=None, env=None, binary=None):
        return steepora.start_in_folder(self, self.desktop, sound, clock, env, binary)

    # -- helpers -------------------------------------------------------------------------------

    def assert_heard_again(self, program):
        took = sound.play_until_heard(self.server, program.play, HEARD_WITHIN)
        self.assertIsNotNone(took, "expected 'Play' to be heard again once the sound server was "
                                   f"back; {HEARD_WITHIN:g} s of presses stayed silent")

    def server_away(self, program, seconds):
        """Kills the sound server, presses "Play" while it is away, and starts it again after
        that many seconds; the program goes on meanwhile."""
        self.server.kill()
        program.play.press()
        time.sleep(seconds)
        self.server.start()
        program.assert_goes_on()

    def restart_tray_if_gone(self):
        if not self.desktop.tray.running():
            self.desktop.tray.start()

    def try_to_register_autostart(self, program):
        """Checks CB and answers the question Yes; returns the box that follows."""
        program.show_main_window()
        check_box = program.app.find(role=Role.CHECK_BOX)
        program.click(check_box)
        program.press_button(program.message_box(AUTOSTART_QUESTION), "Ja")
        return program.message_box(MAIN_TITLE)

    # -- the sound server ----------------------------------------------------------------------

    def test_the_sound_server_killed_while_a_sound_plays_or_idle_and_back_at_once(self):
        program = self.start(sound.tone(3.0))
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        sound.assert_heard(recording, TONE, "sound.wav")

        program.play.press()
        time.sleep(0.5)  # sounding
        self.server_away(program, BACK_AT_ONCE)
        self.assert_heard_again(program)

        time.sleep(3.0)  # the sound over: idle
        self.server_away(program, BACK_AT_ONCE)
        self.assert_heard_again(program)
        program.assert_goes_on()

    def test_without_a_sound_server_play_and_the_alarm_with_sound_go_on(self):
        clock = self.desktop.fake_clock()
        program = self.start(sound.tone(1.0), clock)
        program.show_main_window()
        program.choose(ACOUSTIC)
        self.server.kill()
        try:
            program.play.press()
            program.assert_goes_on()
            end_at = program.start_countdown_ending_soon(clock, start=program.start_stop.press)
            program.wait_for_notice(end_at)
            self.assertEqual(program.start_stop.name, "Start")
            self.assertEqual(program.app.search(role=Role.ALERT), [], "expected no message box")
            program.close_notice()
            program.assert_goes_on()
        finally:
            self.server.start()

    # Qt 6.4's audio engine tries the server once at the first play and once more 3 s after it
    # lost it; a server not there at either moment is reached around Qt.
    def test_the_sound_server_back_after_a_while_is_heard_again(self):
        program = self.start(sound.tone(1.0))
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        sound.assert_heard(recording, TONE, "sound.wav")
        self.server_away(program, BACK_AFTER_A_WHILE)
        self.assert_heard_again(program)

    def test_a_sound_server_first_missing_then_started_is_heard(self):
        self.server.kill()
        program = self.start(sound.tone(1.0))
        program.play.press()
        time.sleep(1.0)
        program.assert_goes_on()
        self.server.start()
        self.assert_heard_again(program)
        with open(program.sound_file, "w") as file:
            file.write("Es ist Fertig!!!\n")
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        sound.assert_heard(recording, ALERT, "the alert for a sound.wav that cannot be played")

    # -- the notification area -----------------------------------------------------------------

    def test_the_notification_area_gone_during_a_countdown_and_over_its_alarm(self):
        clock = self.desktop.fake_clock()
        program = self.start(clock=clock)
        end_at = program.start_countdown_ending_soon(clock, lead=12.0)
        program.wait_for_cup("green")
        self.addCleanup(self.restart_tray_if_gone)

        self.desktop.tray.stop()
        self.desktop.tray.start()
        program.find_tray_icon()
        program.wait_for_cup("green")
        self.assertEqual(program.start_stop.name, "Stop")

        self.desktop.tray.stop()  # and the alarm comes while there is no notification area
        program.wait_for_notice(end_at)
        self.assertEqual(program.start_stop.name, "Start")
        program.close_notice()
        self.desktop.tray.start()
        program.find_tray_icon()
        program.wait_for_cup("red")
        items = program.read_tray_menu()
        self.assertEqual(items["Start"], (True, False), f"expected 'Start' in the menu: {items}")
        program.assert_goes_on()

    # -- the current directory -----------------------------------------------------------------

    def test_the_current_directory_removed_reports_the_missing_file(self):
        clock = self.desktop.fake_clock()
        program = self.start(sound.tone(0.5), clock)
        program.show_main_window()
        program.choose(ACOUSTIC)
        shutil.rmtree(program.cwd)

        program.click(program.play)
        program.press_button(program.message_box(MISSING_FILE), "OK")
        program.assert_goes_on()

        end_at = program.start_countdown_ending_soon(clock, start=program.start_stop.press)
        box = program.message_box(MISSING_FILE, timeout=end_at - time.time() + 5.0)
        self.assertEqual(program.notices(), [], "expected the notice after the box")
        program.press_button(box, "OK")
        program.watch_for_notice()
        program.close_notice()
        program.assert_goes_on()

    # -- the autostart folder ------------------------------------------------------------------

    def test_an_autostart_folder_that_cannot_be_written_shows_the_error_and_unchecks(self):
        def read_only_folder(config):
            os.makedirs(os.path.join(config, "autostart"), mode=0o555)
            os.chmod(os.path.join(config, "autostart"), 0o555)  # whatever the umask

        def file_in_its_place(config):
            with open(os.path.join(config, "autostart"), "w") as file:
                file.write("not a folder\n")

        for kind, make in (("read-only folder", read_only_folder),
                           ("a file in its place", file_in_its_place)):
            with self.subTest(kind=kind):
                config = self.desktop.path(f"config-dirs-{time.monotonic_ns()}")
                os.makedirs(config)
                make(config)
                program = self.start(env={"XDG_CONFIG_DIRS": config},
                                     binary=faults.without_root_overrides(self.desktop))
                box = self.try_to_register_autostart(program)
                self.assertEqual(steepora.box_texts(box), ([WRITE_FAILED], ["OK"]))
                program.press_button(box, "OK")
                self.assertFalse(program.app.find(role=Role.CHECK_BOX).checked,
                                 "expected CB unchecked after the failed write")
                autostart = os.path.join(config, "autostart")
                if os.path.isdir(autostart):
                    self.assertEqual(os.listdir(autostart), [], "expected nothing written")
                program.assert_goes_on()
                program.kill()


if __name__ == "__main__":
    unittest.main()
