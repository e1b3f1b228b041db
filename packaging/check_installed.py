"""The installed package on the test desktop: the program from /usr/bin shows its tray icon,
plays a sound, registers an autostart entry that runs the installed path, and loads no library
that the package's dependencies do not bring.

scripts/test-package.sh runs this once the package is installed. STEEPORA_BIN names the
installed program (by default /usr/bin/steepora). Runs on Debian's /usr/bin/python3.
"""

import os
import shutil
import subprocess
import unittest

from steepora_e2e import steepora  # tests/e2e on PYTHONPATH (test-package.sh sets it)
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.processes import mapped_files
from steepora_e2e.waiting import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

PACKAGE = "steepora"
INSTALLED = os.environ.get("STEEPORA_BIN", "/usr/bin/steepora")
TITLE = "Steepora 1.0"
AUTOSTART_BOX = "Bei jedem Windowsstart Steepora 1.0 mitstarten"
AUTOSTART_ENTRY = "Steepora 1.0.desktop"
SOUND = os.path.join(HERE, "..", "resources", "alert.wav")
# Libraries that Qt loads only when they are there, and does without otherwise: no dependency.
OPTIONAL_LIBRARIES = {
    "libxcursor1": "Qt's xcb plugin takes cursor themes from libXcursor, else the core cursors",
    "libxrender1": "comes in with libXcursor, which links it",
}


def loaded_libraries(pid):
    """The shared objects mapped into the process."""
    return {path for path in mapped_files(pid) if ".so" in path}


def owning_packages(paths):
    """{path: package} from dpkg's file lists; a path that no package holds is missing.

    Debian 12 has merged /usr, while dpkg lists a library under /lib as packaged; both names
    are asked for.
    """
    aliases = {}
    for path in paths:
        aliases[path] = path
        if path.startswith("/usr/lib/"):
            aliases[path[len("/usr"):]] = path
    result = subprocess.run(["dpkg-query", "-S", *aliases], capture_output=True, text=True)
    owners = {}
    for line in result.stdout.splitlines():
        packages, _, path = line.partition(": ")
        if path in aliases:
            owners[aliases[path]] = packages.split(", ")[0].split(":")[0]
    return owners


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()


def dependency_closure(package):
    """The installed packages that the package's Depends and Pre-Depends bring, recursively.

    Every alternative of an "a | b" dependency counts, so this can only be too generous.
    """
    output = subprocess.run(
        ["apt-cache", "depends", "--recurse", "--installed", "--no-recommends",
         "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances",
         package], capture_output=True, text=True, check=True).stdout
    return {line.strip().split(":")[0] for line in output.splitlines()
            if line and not line[0].isspace() and not line.startswith("<")}


class InstalledPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.work = cls.desktop.path("work")
        os.makedirs(cls.work)
        shutil.copy(SOUND, os.path.join(cls.work, "sound.wav"))  # makes "Play" play
        cls.program = steepora.start_in_tray(cls.desktop, cwd=cls.work, binary=INSTALLED)
        cls.addClassCleanup(cls.program.kill)
        cls.pid = cls.program.pid
        cls.app = cls.program.app

    def test_1_the_installed_program_shows_its_tray_icon(self):
        self.assertEqual(os.readlink(f"/proc/{self.pid}/exe"), INSTALLED)
        self.program.find_tray_icon()

    def test_2_play_plays_sound_wav(self):
        self.program.show_main_window()
        play = self.app.find(role=Role.PUSH_BUTTON, name="Play")
        with self.desktop.sound_server.record() as recording:
            play.press()
        self.assertTrue(recording.audible(),
                        f"expected 'Play' to sound, recorded {recording.stats}; "
                        f"stderr:\n{self.program.stderr()}")

    def test_3_autostart_entry_runs_the_installed_program(self):
        entry = self.desktop.path("xdg-config-dirs", "autostart", AUTOSTART_ENTRY)
        self.assertFalse(os.path.exists(entry), f"expected no {entry} before the check box")
        self.program.show_main_window()
        box = self.app.find(role=Role.CHECK_BOX, name=AUTOSTART_BOX)
        self.assertFalse(box.checked, f"expected '{AUTOSTART_BOX}' unchecked at first")
        self.program.click(box)  # its handler asks in a modal box: no press() here
        self.program.find_window("AutoStart")
        question = self.app.find(role=Role.ALERT, name="AutoStart")
        self.program.click(question.find(role=Role.PUSH_BUTTON, name="Ja"))

        lines = wait_for(lambda: read_lines(entry), expected=f"the autostart entry {entry}")
        self.assertIn(f"Exec={INSTALLED}", lines, f"expected the entry to run {INSTALLED}")
        self.assertTrue(box.checked, f"expected '{AUTOSTART_BOX}' checked after Yes")

    def test_4_dependencies_bring_every_loaded_library(self):
        # Last: by now the window, the tray, the sound and the question box have run.
        libraries = loaded_libraries(self.pid)
        owners = owning_packages(libraries)
        unpackaged = sorted(libraries - owners.keys())
        self.assertEqual(unpackaged, [], "expected every loaded library to belong to a package")
        brought = dependency_closure(PACKAGE)
        outside = sorted(f"{path} ({package})" for path, package in owners.items()
                         if package not in brought and package != PACKAGE
                         and package not in OPTIONAL_LIBRARIES)
        self.assertEqual(outside, [], f"expected the dependencies of {PACKAGE} to bring every "
                                      f"library the running program loaded")


if __name__ == "__main__":
    unittest.main()
