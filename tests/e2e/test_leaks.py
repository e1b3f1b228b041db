"""Leak check of the real program through one whole alarm: it starts, a one-minute countdown
runs to its end, the alarm plays "sound.wav" and shows the notice, the notice is closed and
the program is ended from the tray menu. LeakSanitizer looks for leaks as the program exits.

The program must be the sanitized build (scripts/test-sanitizers.sh passes its path in
STEEPORA_BIN); with any other build the test is skipped. Library leaks that are none of the
program's doing are listed, each with its reason, in tests/sanitizer-suppressions.txt.

A one-minute countdown would take a minute: the program runs under libfaketime, which reads
the clock's offset from a file, and right after "Start" the clock steps forward so that the
countdown ends a few seconds later; timers keep the real monotonic clock. AddressSanitizer
must come first among the preloaded libraries, so its runtime is preloaded ahead of
libfaketime. AddressSanitizer's allocator reads the clock on its first allocation of each size
(for the timer that hands freed memory back to the system); when that is the first reading of
libfaketime's clock, libfaketime sets itself up from inside the allocator and waits on a lock
that is held already: with Debian 13's libfaketime the program hangs before it starts. So that
timer is off (allocator_release_to_os_interval_ms=-1): freed memory stays with the program, and
the leak check is the same.
"""

import os
import re
import subprocess
import unittest

from steepora_e2e import steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.clock import FAKETIME_LIBRARY
from steepora_e2e.desktop import Desktop
from steepora_e2e.sound import tone
from steepora_e2e.waiting import WAIT, wait_for

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                            "sanitizer-suppressions.txt")
SANITIZER_ERROR = re.compile(r"ERROR: (LeakSanitizer|AddressSanitizer)|runtime error:")


def asan_runtime(binary):
    """The AddressSanitizer runtime the binary is linked with, None for a plain build."""
    listing = subprocess.run(["ldd", binary], capture_output=True, text=True, timeout=15).stdout
    match = re.search(r"libasan\.so\S* => (\S+)", listing)
    return match.group(1) if match else None


class LeakTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        binary = os.environ.get("STEEPORA_BIN", "")
        cls.runtime = asan_runtime(binary) if os.access(binary, os.X_OK) else None
        if cls.runtime is None:
            raise unittest.SkipTest(f"{binary or 'STEEPORA_BIN'} is not a sanitized build; "
                                    "scripts/test-sanitizers.sh runs this test")
        cls.desktop = cls.enterClassContext(Desktop())

    def sanitized_env(self, clock):
        # The clock's own variables, with AddressSanitizer's runtime ahead of libfaketime.
        return dict(clock.env(), **{
            "LD_PRELOAD": f"{self.runtime}:{FAKETIME_LIBRARY}",
            "ASAN_OPTIONS": "detect_leaks=1:halt_on_error=1:abort_on_error=0"
                            ":allocator_release_to_os_interval_ms=-1",
            "LSAN_OPTIONS": f"suppressions={os.path.abspath(SUPPRESSIONS)}:print_suppressions=1",
            "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
        })

    def test_a_whole_alarm_with_sound_leaks_nothing(self):
        desktop = self.desktop
        clock = desktop.fake_clock()
        folder = desktop.path("leak-work")
        os.makedirs(folder)
        with open(os.path.join(folder, "sound.wav"), "wb") as sound:
            sound.write(tone(0.5, 660, amplitude=12000))
        program = steepora.start_in_tray(desktop, cwd=folder, env=self.sanitized_env(clock))
        self.addCleanup(program.kill)

        for choice in ("1 Min", "Mit Akustik (*.wav)"):
            button = program.app.find(role=Role.RADIO_BUTTON, name=choice)
            self.assertTrue(button.enabled, f"expected {choice!r} to be enabled")
            button.press()
            wait_for(lambda: button.checked, timeout=WAIT, expected=f"{choice!r} chosen")

        with desktop.sound_server.record() as recording:
            end_at = program.start_countdown_ending_soon(clock)
            program.wait_for_notice(end_at)
        self.assertTrue(recording.audible(),
                        f"expected the alarm to play sound.wav; recorded {recording.stats}")
        program.close_notice()

        program.quit()
        status = program.wait(timeout=60.0)  # the leak check runs as the program exits

        with open(program.stderr_path, encoding="utf-8", errors="replace") as err:
            report = err.read()
        used = re.search(r"Suppressions used:.*?(?=\n=+|\Z)", report, re.DOTALL)
        print("\nLeakSanitizer suppressions matched:\n"
              + (used.group(0) if used else "(none)"))
        self.assertIsNone(SANITIZER_ERROR.search(report),
                          f"expected no sanitizer report; stderr:\n{report[-20000:]}")
        self.assertEqual(status, 0, f"expected exit status 0; stderr:\n{report[-20000:]}")


if __name__ == "__main__":
    unittest.main()
