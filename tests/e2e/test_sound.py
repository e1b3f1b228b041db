"""The sound of the real program on a virtual desktop, heard on a PulseAudio null sink: "Play",
the alarm with and without "Mit Akustik (*.wav)", a second alarm while the notice is up, the
missing "sound.wav" (greyed choice, the message, and the message before the notice), and the
alert sound for a file that cannot be played.

"sound.wav" is a 440 Hz tone; the program's own alert sound chimes at 988 Hz, so the recording
tells which of the two played. Alarms come from a clock set ahead by libfaketime."""

import os
import struct
import subprocess
import time
import unittest

from steepora_e2e import steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.processes import mapped_files
from steepora_e2e.sound import ALERT, TONE, assert_heard, tone, wav
from steepora_e2e.steepora import ACOUSTIC, MISSING_FILE, VISUAL
from steepora_e2e.waiting import WAIT, wait_for

SHORT_TONE = tone(0.8)
LONG_TONE = tone(2.5)  # outlasts the moment the notice appears


# The sound engine module and the libraries it brings.
SOUND_LIBRARIES = ["steepora-sound.so", "libpulse.so", "libsndfile.so"]


def mapped(pid, names):
    """Those of names that some file mapped into the process has in its name."""
    files = {os.path.basename(path) for path in mapped_files(pid)}
    return [name for name in names if any(name in file for file in files)]


def write(data):
    def make(path):
        with open(path, "wb") as file:
            file.write(data)
    return make


# Files named sound.wav that exist but cannot be played as WAV.
UNPLAYABLE = {
    "text": write("Dies ist kein Klang.\n".encode() * 20),
    "empty file": write(b""),
    "header only": write(wav()[:40] + struct.pack("<I", 88200)),  # 1 s announced, none there
    "unknown coding": write(SHORT_TONE[:20] + struct.pack("<H", 0x1234) + SHORT_TONE[22:]),
    "folder": os.mkdir,
}


def with_list_chunk(sound, size=16 * 1024):
    """sound (a WAV file) with a LIST chunk of size bytes before its "fmt " chunk."""
    chunk = b"LIST" + struct.pack("<I", size) + b"INFO" + bytes(size - 4)
    body = sound[12:]
    return b"RIFF" + struct.pack("<I", 4 + len(chunk) + len(body)) + b"WAVE" + chunk + body


# sox's options for the WAV codings a sound.wav may come in, besides 16-bit PCM.
CODINGS = {
    "8-bit": ["-b", "8"],
    "24-bit (WAVE_FORMAT_EXTENSIBLE)": ["-b", "24"],
    "32-bit float": ["-e", "floating-point", "-b", "32"],
    "µ-law": ["-e", "u-law"],
    "A-law": ["-e", "a-law"],
    "IMA ADPCM": ["-e", "ima-adpcm"],
    "MS ADPCM": ["-e", "ms-adpcm"],
    "GSM 6.10": ["-e", "gsm-full-rate", "-r", "8000"],
    "stereo at 48 kHz": ["-c", "2", "-r", "48000"],
}


def coded(sound, options, folder):
    """sound (a WAV file) converted by sox with options."""
    source = os.path.join(folder, "source.wav")
    target = os.path.join(folder, "coded.wav")
    with open(source, "wb") as file:
        file.write(sound)
    subprocess.run(["sox", source, *options, target], check=True)
    with open(target, "rb") as file:
        return file.read()


class SoundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())

    def start(self, sound=None, clock=None):
        """Starts the program in a folder of its own, with sound.wav holding sound if given."""
        return steepora.start_in_folder(self, self.desktop, sound, clock)

    # -- helpers -------------------------------------------------------------------------------

    def missing_file_message(self, program, timeout=WAIT):
        """The missing-file message, checked: its text, OK alone and no icon."""
        # With an empty caption the box is named by its text.
        box = program.app.find(role=Role.ALERT, name=MISSING_FILE, timeout=timeout)
        box.find(role=Role.LABEL, name=MISSING_FILE)
        shown = [(node.role, node.name) for node in box.descendants()
                 if node.showing and node.role in (Role.PUSH_BUTTON, Role.LABEL, Role.IMAGE)]
        self.assertEqual(sorted(shown), [(Role.LABEL, MISSING_FILE), (Role.PUSH_BUTTON, "OK")],
                         "expected the text and OK only, no icon")
        # Its caption is empty as the window manager sees it, not the program's name.
        windows = wait_for(lambda: program.windows(""), idle=self.desktop.display.events.idle,
                           expected="the missing-file message's window")
        for wid in windows:
            self.assertEqual(program.window_names(wid), ["", ""])
        return box

    # -- tests ---------------------------------------------------------------------------------

    def test_play_sounds_the_file_whichever_output_is_chosen(self):
        program = self.start(SHORT_TONE)
        for output in (VISUAL, ACOUSTIC):
            with self.subTest(output=output):
                program.choose_by_action(output)
                with self.desktop.sound_server.record() as recording:
                    program.play.press()
                assert_heard(recording, TONE, "sound.wav")
                self.assertEqual(program.app.search(role=Role.ALERT), [])

    def test_the_sound_engine_is_loaded_at_the_first_play_not_at_start(self):
        program = self.start(SHORT_TONE)
        self.assertEqual(mapped(program.pid, SOUND_LIBRARIES), [],
                         "expected no sound library mapped before the first play")
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        assert_heard(recording, TONE, "sound.wav")
        self.assertEqual(mapped(program.pid, SOUND_LIBRARIES), SOUND_LIBRARIES)

    def test_the_alarm_is_heard_with_mit_akustik_only_and_again_while_the_notice_is_up(self):
        clock = self.desktop.fake_clock()
        program = self.start(LONG_TONE, clock)
        self.assertTrue(program.app.find(role=Role.RADIO_BUTTON, name=VISUAL).checked)

        with self.desktop.sound_server.record() as recording:
            program.wait_for_notice(program.start_countdown_ending_soon(clock))
        self.assertFalse(recording.audible(), f"expected a silent alarm with {VISUAL!r}, "
                                              f"saw amplitude {recording.max_amplitude:.3f}")
        program.close_notice()

        program.choose_by_action(ACOUSTIC)
        with self.desktop.sound_server.record(settle=2.5) as recording:
            notice, _, _ = program.wait_for_notice(program.start_countdown_ending_soon(clock))
        assert_heard(recording, TONE, "sound.wav at the alarm")
        self.assertGreater(recording.sounding_seconds(), 1.8,
                           "expected the whole 2.5 s sound while the notice is up, heard "
                           f"{recording.sounding_seconds():.2f} s")
        self.assertEqual(program.notices(), [notice])

        # A second alarm while the notice is up sounds again and leaves the one notice.
        with self.desktop.sound_server.record() as recording:
            second_end = program.start_countdown_ending_soon(clock)
            wait_for(lambda: program.start_stop.name, lambda name: name == "Start",
                     timeout=second_end - time.time() + 3.0,
                     expected="the second countdown back to idle at its end")
        assert_heard(recording, TONE, "sound.wav at the second alarm")
        self.assertEqual(program.notices(), [notice], "expected the one notice still up")
        self.assertEqual(program.app.search(role=Role.ALERT), [], "expected no error box")

    def test_every_wav_coding_plays_as_the_file_to_its_end(self):
        program = self.start(SHORT_TONE)
        for coding, options in CODINGS.items():
            with self.subTest(coding=coding):
                with open(program.sound_file, "wb") as file:
                    file.write(coded(SHORT_TONE, options, self.desktop.path("")))
                with self.desktop.sound_server.record() as recording:
                    program.play.press()
                assert_heard(recording, TONE, f"sound.wav in {coding}")
                # All 0.8 s of it: nothing cut off at the end.
                self.assertGreater(recording.sounding_seconds(), 0.75,
                                   f"expected the whole 0.8 s of {coding}, heard "
                                   f"{recording.sounding_seconds():.2f} s in {recording.path}")

    def test_a_list_chunk_of_16_kib_before_the_format_plays_and_so_does_the_next_file(self):
        program = self.start(with_list_chunk(SHORT_TONE))
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        assert_heard(recording, TONE, "sound.wav with a 16 KiB LIST chunk")
        with open(program.sound_file, "wb") as file:
            file.write(SHORT_TONE)
        with self.desktop.sound_server.record() as recording:
            program.play.press()
        assert_heard(recording, TONE, "a good sound.wav after it")

    def test_without_the_file_the_choice_is_greyed_and_play_reports_it(self):
        program = self.start()
        program.show_main_window()
        acoustic = program.app.find(role=Role.RADIO_BUTTON, name=ACOUSTIC)
        self.assertFalse(acoustic.enabled, f"expected {ACOUSTIC!r} greyed without sound.wav")
        self.assertTrue(program.app.find(role=Role.RADIO_BUTTON, name=VISUAL).checked)
        self.assertTrue(program.play.enabled, "expected 'Play' enabled without sound.wav")

        program.click(program.play)
        program.press_button(self.missing_file_message(program), "OK")
        # The check is made once, at start.
        with open(program.sound_file, "wb") as file:
            file.write(SHORT_TONE)
        time.sleep(1.0)
        self.assertFalse(acoustic.enabled, f"expected {ACOUSTIC!r} to stay greyed")

    def test_a_file_gone_before_the_alarm_shows_the_message_and_then_the_notice(self):
        clock = self.desktop.fake_clock()
        program = self.start(SHORT_TONE, clock)
        program.choose_by_action(ACOUSTIC)
        end_at = program.start_countdown_ending_soon(clock)
        os.remove(program.sound_file)

        box = self.missing_file_message(program, timeout=end_at - time.time() + 5.0)
        self.assertEqual(program.start_stop.name, "Start", "expected idle before the message")
        time.sleep(1.0)
        self.assertEqual(program.notices(), [], "expected the notice only after the message")
        program.press_button(box, "OK")
        program.watch_for_notice()

    def test_every_play_of_a_file_that_cannot_be_played_sounds_the_alert(self):
        program = self.start(SHORT_TONE)
        self.assertTrue(program.app.find(role=Role.RADIO_BUTTON, name=ACOUSTIC).enabled)
        with self.desktop.sound_server.record() as recording:
            for make in UNPLAYABLE.values():
                if os.path.isdir(program.sound_file):
                    os.rmdir(program.sound_file)
                elif os.path.exists(program.sound_file):
                    os.remove(program.sound_file)
                make(program.sound_file)
                program.play.press()
                time.sleep(1.5)
        self.assertEqual(program.app.search(role=Role.ALERT), [])
        sounds = recording.bursts()
        self.assertEqual(len(sounds), len(UNPLAYABLE),
                         f"expected one alert sound for each of the {len(UNPLAYABLE)} plays "
                         f"({', '.join(UNPLAYABLE)}), 1.5 s apart; heard {len(sounds)} sounds "
                         f"(start, length in s): "
                         f"{[(round(s.start, 2), round(s.duration, 2)) for s in sounds]} "
                         f"in {recording.path}")
        for kind, sound in zip(UNPLAYABLE, sounds):
            with self.subTest(file=kind):
                assert_heard(sound, ALERT, f"the alert sound for a {kind}")


if __name__ == "__main__":
    unittest.main()
