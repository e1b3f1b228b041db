"""Bad input to the real program, on a virtual desktop: a "sound.wav" that is no sound file (a
link to nowhere, unreadable, a pipe, a device, 1 GiB large), letters and wrong numbers in the
length box, typed and pasted, and an autostart entry that is none.

Each has one clear outcome, and the program goes on: a file that cannot be played sounds the
program's 988 Hz alert instead (the tests' good "sound.wav" is a 440 Hz tone), one that is not
there shows the missing-file message; the length box keeps or settles to a length from 1 to 120
minutes, which the countdown then counts; a start-up error shows the error box and the window
works after it. (test_sound.py plays empty, cut-off, text and folder "sound.wav" files.)"""

import os
import signal
import stat
import time
import unittest

from steepora_e2e import faults, sound, steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.clock import clock_seconds, seconds_between
from steepora_e2e.desktop import Desktop
from steepora_e2e.sound import ALERT, TONE
from steepora_e2e.steepora import ACOUSTIC, MAIN_TITLE, MISSING_FILE, VISUAL
from steepora_e2e.waiting import WAIT, wait_for

INVALID_ENTRY = "Ungültiger Datentyp für 'Steepora 1.0'"
AUTOSTART_QUESTION = "AutoStart"
ENTRY = "Steepora 1.0.desktop"
GIB = 1 << 30


def huge_sound(path, size=GIB):
    """A file of size bytes with a sound header that claims it all (as far as its 32 bits
    reach), its samples a sparse hole."""
    with open(path, "wb") as file:
        file.write(sound.wav()[:40] + min(size - 44, 0xffffffff).to_bytes(4, "little"))
        file.truncate(size)


def unreadable_sound(path):
    with open(path, "wb") as file:
        file.write(sound.tone(0.5))
    os.chmod(path, 0)


# "sound.wav" at the moment "Play" is pressed: what it is, and whether the alert plays (True)
# or the missing-file message shows (False).
SOUND_FILES = {
    "a link to nowhere": (lambda path: os.symlink("nowhere.wav", path), False),
    "unreadable": (unreadable_sound, True),
    "a named pipe": (os.mkfifo, True),
    "a link to /dev/zero": (lambda path: os.symlink("/dev/zero", path), True),
    "1 GiB large": (huge_sound, True),
    "4 GiB large": (lambda path: huge_sound(path, 4 * GIB), True),
}

# The length box given text: typed (one keystroke each, into the emptied box) or pasted over
# its whole text, "16" before each case. What it shows once it has lost the focus, and so the
# minutes the countdown counts.
LENGTHS = [
    ("typed", "abc", "1"),
    ("typed", "", "1"),
    ("typed", "-5", "5"),
    ("typed", "500", "120"),
    ("pasted", " 42 ", "42"),
    ("pasted", "4 2", "16"),
    ("pasted", "500", "120"),
    ("pasted", "12 Min", "16"),
    ("pasted", "   ", "1"),
]


def write_text(text):
    def write(path):
        with open(path, "w") as file:
            file.write(text)
    return write


def unreadable_entry(path):
    write_text("[Desktop Entry]\nType=Application\nName=Steepora 1.0\nExec=/usr/bin/steepora\n")(
        path)
    os.chmod(path, 0)


# An autostart entry of the program that is none; present when the program starts.
ENTRIES = {
    "text": write_text("Dies ist kein Eintrag.\n"),
    "empty": write_text(""),
    "without Exec": write_text("[Desktop Entry]\nType=Application\nName=Steepora 1.0\n"),
    "unreadable": unreadable_entry,
    "a named pipe": os.mkfifo,
    "a folder": os.mkdir,
}


def contents(path):
    """A file's bytes, also of one made unreadable: its owner gives itself read for a moment
    (root reads it anyway)."""
    mode = os.stat(path).st_mode
    os.chmod(path, mode | stat.S_IRUSR)
    try:
        with open(path, "rb") as file:
            return file.read()
    finally:
        os.chmod(path, mode)


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    elif os.path.lexists(path):
        os.remove(path)


class BadInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())

    def start(self, sound=None, clock=None, env=None, binary=None, in_tray=True):
        return steepora.start_in_folder(self, self.desktop, sound, clock, env, binary, in_tray)

    # -- helpers -------------------------------------------------------------------------------

    def assert_ticking(self, program, seconds):
        """Watches the clock label for that long: it turns over every second, none missed."""
        shown = []
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            text = program.clock_label.name
            if not shown or shown[-1][1] != text:
                shown.append((time.monotonic(), text))
            time.sleep(0.05)
        steps = [seconds_between(clock_seconds(b), clock_seconds(a))
                 for (_, a), (_, b) in zip(shown, shown[1:])]
        gaps = [later - earlier for (earlier, _), (later, _) in zip(shown[1:], shown[2:])]
        self.assertEqual(steps, [1] * len(steps), f"expected each second shown: {shown}")
        self.assertGreaterEqual(len(steps), int(seconds) - 1, f"the clock stood: {shown}")
        self.assertLessEqual(max(gaps, default=1.0), 1.3, f"the clock stalled: {shown}")

    def error_box_at_start(self, program):
        """The error box a program started with start(in_tray=False) shows at start."""
        program.app = self.desktop.accessibility.application(pid=program.pid)
        return program.message_box(MAIN_TITLE, timeout=WAIT)

    def come_up_after_the_box(self, program, since):
        """Once the box of the start-up is answered: the main window comes up (and hides itself
        in the tray if its first tick is still to come) and the tray icon; then it is shown.
        since: a mark of the desktop's window events taken before the program started."""
        program.window = program.main_window_after_box(since)
        program.find_tray_icon()
        app = program.app
        program.clock_label = app.find(role=Role.LABEL, description="Aktuelle Uhrzeit")
        program.end_label = app.find(role=Role.LABEL, description="Endzeit des Countdowns")
        program.start_stop = app.find(role=Role.PUSH_BUTTON, name="Start")
        program.show_main_window()

    def press_start_stop(self, program, then):
        program.start_stop.press()
        wait_for(lambda: program.start_stop.name, lambda name: name == then,
                 expected=f"STB to read {then!r}")

    def counted_minutes(self, program):
        """Starts a countdown, reads how long it counts by ETIME and the clock, and stops it."""
        self.press_start_stop(program, "Stop")
        time.sleep(0.6)  # a tick shows the new end
        length = seconds_between(clock_seconds(program.end_label.name),
                                 clock_seconds(program.clock_label.name))
        self.press_start_stop(program, "Start")
        return round(length / 60)

    # -- sound.wav -----------------------------------------------------------------------------

    def test_a_sound_file_that_is_none_plays_the_alert_or_reports_the_missing_file(self):
        # As root, without the right to read past permissions, so that unreadable means it.
        program = self.start(sound.tone(0.8), binary=faults.without_root_overrides(self.desktop))
        program.show_main_window()
        for kind, (make, alert) in SOUND_FILES.items():
            with self.subTest(file=kind):
                remove(program.sound_file)
                make(program.sound_file)
                self.addCleanup(remove, program.sound_file)
                with self.desktop.sound_server.record() as recording:
                    program.click(program.play)
                    if not alert:
                        program.press_button(program.message_box(MISSING_FILE), "OK")
                if alert:
                    sound.assert_heard(recording, ALERT, f"the alert sound for {kind}")
                else:
                    self.assertFalse(recording.audible(), f"expected silence for {kind}, "
                                                          f"saw {recording.max_amplitude:.3f}")
                program.assert_goes_on()

        remove(program.sound_file)
        with open(program.sound_file, "wb") as file:
            file.write(sound.tone(0.8))
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        sound.assert_heard(recording, TONE, "sound.wav once it is a sound again")

    def test_a_sound_file_swapped_for_a_named_pipe_hangs_nothing_and_the_program_still_ends(self):
        # The pipe is what the program's open meets after its existence check passed.
        for end in ("SIGTERM", "Beenden"):
            with self.subTest(end=end):
                program = self.start(sound.tone(0.8))
                remove(program.sound_file)
                os.mkfifo(program.sound_file)
                with self.desktop.sound_server.record() as recording:
                    program.play.press()
                sound.assert_heard(recording, ALERT, "the alert sound for a named pipe")
                program.assert_goes_on()
                if end == "SIGTERM":
                    program.popen.send_signal(signal.SIGTERM)
                else:
                    program.quit()
                self.assertEqual(program.wait(timeout=WAIT), 0,
                                 f"expected the program to end by {end} with status 0; stderr:\n"
                                 f"{program.stderr()}")

    def test_a_huge_sound_file_at_the_alarm_sounds_the_alert_and_the_clock_runs_on(self):
        clock = self.desktop.fake_clock()
        program = self.start(sound.tone(0.5), clock)
        huge_sound(program.sound_file)
        program.show_main_window()
        program.choose(ACOUSTIC)
        with self.desktop.sound_server.record() as recording:
            end_at = program.start_countdown_ending_soon(clock, start=program.start_stop.press)
            _, missed, seen = program.wait_for_notice(end_at)
            self.assert_ticking(program, 2.5)
        self.assertLess(missed, end_at + 1.0, "expected the notice in the end second; it came "
                                              f"{missed - end_at:.2f} s late")
        sound.assert_heard(recording, ALERT, "the alert sound for a 1 GiB file")
        program.close_notice()
        program.assert_goes_on()

    def test_a_link_to_nowhere_at_start_greys_the_sound_choice(self):
        folder = self.desktop.path("work-link")
        os.makedirs(folder)
        os.symlink("nowhere.wav", os.path.join(folder, "sound.wav"))
        program = steepora.start_in_tray(self.desktop, cwd=folder)
        self.addCleanup(program.kill)
        program.show_main_window()
        self.assertFalse(program.app.find(role=Role.RADIO_BUTTON, name=ACOUSTIC).enabled)
        self.assertTrue(program.app.find(role=Role.RADIO_BUTTON, name=VISUAL).checked)
        program.assert_goes_on()

    # -- the length box ------------------------------------------------------------------------

    def test_the_length_box_given_bad_text_keeps_or_settles_to_a_length_it_counts(self):
        program = self.start()
        program.show_main_window()
        program.choose("Sonstige")
        for how, text, shown in LENGTHS:
            with self.subTest(how=how, text=text):
                program.type_length(keys="16")
                if how == "typed":
                    _, after = program.type_length(keys=text)
                else:
                    _, after = program.type_length(paste=text)
                self.assertEqual(after, shown)
                self.assertEqual(self.counted_minutes(program), int(shown))
                self.assertEqual(program.app.search(role=Role.ALERT), [], "expected no box")
        program.assert_goes_on()

    # -- the autostart entry -------------------------------------------------------------------

    def test_an_autostart_entry_that_is_none_shows_the_error_at_start_and_is_replaced(self):
        for kind, make in ENTRIES.items():
            with self.subTest(entry=kind):
                config = self.desktop.path(f"config-dirs-{time.monotonic_ns()}")
                os.makedirs(os.path.join(config, "autostart"))
                entry = os.path.join(config, "autostart", ENTRY)
                make(entry)
                before = contents(entry) if os.path.isfile(entry) else None
                # As root, without the right to read past permissions: unreadable means it.
                mark = self.desktop.display.events.mark()
                program = self.start(env={"XDG_CONFIG_DIRS": config}, in_tray=False,
                                     binary=faults.without_root_overrides(self.desktop))
                box = self.error_box_at_start(program)
                self.assertEqual(steepora.box_texts(box), ([INVALID_ENTRY], ["OK"]))
                program.press_button(box, "OK")

                self.come_up_after_the_box(program, mark)
                check_box = program.app.find(role=Role.CHECK_BOX)
                self.assertFalse(check_box.checked)
                self.assertTrue(program.app.find(role=Role.RADIO_BUTTON, name=ACOUSTIC).enabled,
                                "expected the sound check skipped after the error")
                if before is not None:
                    self.assertEqual(contents(entry), before, "expected the entry kept")
                self.assertEqual(self.counted_minutes(program), 1)

                # Checking the box writes a proper entry in its place, where one can be written.
                program.click(check_box)
                program.press_button(program.message_box(AUTOSTART_QUESTION), "Ja")
                if os.path.isdir(entry):
                    program.press_button(program.message_box(MAIN_TITLE), "OK")
                    self.assertFalse(check_box.checked)
                else:
                    wait_for(lambda: check_box.checked, expected="CB checked after Yes")
                    self.assertTrue(os.path.isfile(entry), "expected a file in the entry's place")
                    with open(entry) as file:
                        written = file.read()
                    self.assertIn(f"Exec={os.path.realpath(os.environ['STEEPORA_BIN'])}\n",
                                  written)
                program.assert_goes_on()
                program.kill()


if __name__ == "__main__":
    unittest.main()
