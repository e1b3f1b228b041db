"""Starting at logon, in the real program on a virtual desktop: the check box "Bei jedem
Windowsstart Steepora 1.0 mitstarten" writes the autostart entry after "Ja" (an entry that
starts this very program, run from a folder with awkward characters in its name), shows it at the
next start without a question, and removes it when unchecked; "Nein" writes nothing.

The entry is written to /etc/xdg/autostart when the session's $XDG_CONFIG_DIRS names /etc/xdg,
else to its last folder plus "/autostart": each test's session names folders of its own alone,
the last of them standing in for the machine's; the entry is read from the first folder that has
one."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from steepora_e2e import steepora, waiting
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.steepora import MAIN_TITLE
from steepora_e2e.waiting import WAIT, wait_for

CHECK_BOX = "Bei jedem Windowsstart Steepora 1.0 mitstarten"
QUESTION = "\nMöchten Sie wirklich das bei jedem WinStart,\n Steepora 1.0 mit gestartet wird ?"
ENTRY_NAME = "Steepora 1.0.desktop"
WRITE_FAILED = "Konnte Daten für 'Steepora 1.0' nicht setzen."
# A folder name with what a desktop entry's Exec key must quote or escape. No "%": GLib's
# launcher (gio, GNOME's session) looks for the program before it reads "%%" as "%", so it
# refuses any entry whose program path holds one, however it is written.
AWKWARD_FOLDER = 'Tee Zeit $HOME "Ei" back\\slash'


def read_entry(path):
    """The keys of a desktop entry's [Desktop Entry] group, values as written."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as file:
        for line in file.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                keys[key.strip()] = value.strip()
    return keys


def processes_running(executable):
    """{pid: argv} of the processes running that executable file."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{name}/exe") == executable:
                with open(f"/proc/{name}/cmdline", "rb") as cmdline:
                    found[int(name)] = cmdline.read().decode().split("\0")[:-1]
        except OSError:
            continue  # gone, or not ours to read
    return found


class AutostartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def setUp(self):
        config = self.desktop.path(f"xdg-{time.monotonic_ns()}")
        os.makedirs(config)
        self.config = config
        self.env = {"XDG_CONFIG_DIRS": config}
        self.autostart = os.path.join(config, "autostart")
        self.entry = os.path.join(self.autostart, ENTRY_NAME)

    def start(self, binary=None):
        program = steepora.start_in_tray(self.desktop, env=self.env, binary=binary)
        self.addCleanup(program.kill)
        program.check_box = program.app.find(role=Role.CHECK_BOX, name=CHECK_BOX)
        return program

    def question(self, program):
        box = program.app.find(role=Role.ALERT, name="AutoStart")
        box.find(role=Role.LABEL, name=QUESTION)
        buttons = [node.name for node in box.descendants()
                   if node.role == Role.PUSH_BUTTON and node.showing]
        self.assertEqual(sorted(buttons), ["Ja", "Nein"])
        return box

    def answer(self, program, box, button):
        program.click(box.find(role=Role.PUSH_BUTTON, name=button))
        wait_for(lambda: program.app.search(role=Role.ALERT), lambda boxes: not boxes,
                 expected=f"the question closed by {button}")

    def assert_no_question(self, program):
        time.sleep(1.0)
        boxes = program.app.search(role=Role.ALERT)
        self.assertEqual(boxes, [], f"expected no question, saw {boxes}")

    def launch_entry(self, executable):
        """Starts the entry as a desktop does (gio launch); returns {pid: argv} of what it ran."""
        before = set(processes_running(executable))
        # The started program inherits gio's output: a log, not a pipe that would stay open.
        log_path = self.desktop.path("logs", "gio-launch.log")
        with open(log_path, "ab") as log:
            status = subprocess.run(["gio", "launch", self.entry], env=self.desktop.env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    timeout=waiting.COMMAND_TIMEOUT).returncode
        with open(log_path, errors="replace") as log:
            self.assertEqual(status, 0, f"gio launch refused the entry: {log.read()}")
        started = wait_for(lambda: {pid: argv for pid, argv in
                                    processes_running(executable).items() if pid not in before},
                           timeout=WAIT, expected=f"{executable} started by the autostart entry")
        for pid in started:
            self.addCleanup(self.stop_process, pid)
        return started

    @staticmethod
    def stop_process(pid):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        wait_for(lambda: os.path.exists(f"/proc/{pid}"), lambda exists: not exists,
                 timeout=WAIT, expected=f"the launched program {pid} to end on SIGTERM")

    def test_yes_writes_an_entry_that_starts_this_program_and_the_next_start_shows_it(self):
        folder = self.desktop.path(AWKWARD_FOLDER)
        os.makedirs(folder)
        binary = os.path.join(folder, "steepora")
        shutil.copy2(os.environ["STEEPORA_BIN"], binary)

        program = self.start(binary)
        self.assertFalse(program.check_box.checked)
        program.show_main_window()
        program.click(program.check_box)
        self.answer(program, self.question(program), "Ja")
        self.assertTrue(program.check_box.checked)
        wait_for(lambda: os.path.isfile(self.entry), expected=f"the entry {self.entry}")

        keys = read_entry(self.entry)
        self.assertEqual((keys.get("Type"), keys.get("Name")), ("Application", "Steepora 1.0"))
        validation = self.desktop.run(["desktop-file-validate", self.entry], check=False)
        self.assertEqual(validation.strip(), "", f"expected a valid desktop entry: {validation}")
        launched = self.launch_entry(binary)
        self.assertEqual(list(launched.values()), [[binary]],
                         f"expected the entry (Exec={keys.get('Exec')}) to start {binary!r} "
                         "alone, without arguments")
        for pid in launched:
            self.stop_process(pid)

        program.kill()
        program = self.start(binary)
        self.assertTrue(program.check_box.checked, "expected the box checked by the entry")
        self.assert_no_question(program)

        program.show_main_window()
        program.click(program.check_box)
        wait_for(lambda: os.path.exists(self.entry), lambda exists: not exists,
                 expected="the entry removed by unchecking")
        self.assertFalse(program.check_box.checked)
        self.assert_no_question(program)

        program.kill()
        program = self.start(binary)
        self.assertFalse(program.check_box.checked, "expected the box unchecked, no entry left")

    def test_a_program_path_that_is_no_utf8_is_refused_with_the_write_error(self):
        folder = self.desktop.path(os.fsdecode(b"Tee \xff\xfe"))
        os.makedirs(folder)
        binary = os.path.join(folder, "steepora")
        shutil.copy2(os.environ["STEEPORA_BIN"], binary)

        program = self.start(binary)
        program.show_main_window()
        program.click(program.check_box)
        program.press_button(self.question(program), "Ja")
        box = program.message_box(MAIN_TITLE)
        self.assertEqual(steepora.box_texts(box), ([WRITE_FAILED], ["OK"]))
        program.press_button(box, "OK")
        self.assertFalse(program.check_box.checked, "expected CB unchecked after the refusal")
        self.assertFalse(os.path.exists(self.entry), "expected no entry for a path that is none")

    def test_no_leaves_the_box_unchecked_and_writes_nothing(self):
        program = self.start()
        program.show_main_window()
        program.click(program.check_box)
        self.answer(program, self.question(program), "Nein")
        wait_for(lambda: program.check_box.checked, lambda checked: not checked,
                 expected="the box unchecked after No")
        self.assert_no_question(program)
        self.assertFalse(os.path.exists(self.entry), "expected no entry after No")

    def test_a_second_click_while_the_question_is_up_runs_again_with_a_box_of_its_own(self):
        program = self.start()
        program.show_main_window()
        program.click(program.check_box)
        first = self.question(program)
        # The window takes input meanwhile: the second click unchecks, the third asks anew.
        program.click(program.check_box)
        wait_for(lambda: program.check_box.checked, lambda checked: not checked,
                 expected="the box unchecked by the second click")
        program.click(program.check_box)

        def questions():
            return program.app.search(role=Role.ALERT, name="AutoStart")

        wait_for(lambda: len(questions()), lambda n: n == 2,
                 expected="a second question of its own")
        first.find(role=Role.PUSH_BUTTON, name="Ja").press()  # this very box, wherever it lies
        wait_for(lambda: [box for box in questions() if box.showing],
                 lambda boxes: len(boxes) == 1,
                 expected="the first question answered, the second still up")
        self.answer(program, next(box for box in questions() if box.showing), "Ja")
        wait_for(lambda: os.path.isfile(self.entry), expected="the entry written by Ja")
        self.assertTrue(program.check_box.checked)
        self.assertTrue(os.path.isfile(self.entry))

    def test_an_entry_of_another_copy_checks_the_box_and_unchecking_removes_it_and_its_folder(self):
        os.makedirs(os.path.join(self.autostart, "Steepora 1.0"))
        with open(os.path.join(self.autostart, "Steepora 1.0", "inside"), "w") as inside:
            inside.write("left by an older version\n")
        with open(self.entry, "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Steepora 1.0\n"
                        "Exec=/opt/andere/steepora\n")

        program = self.start()
        self.assertTrue(program.check_box.checked, "expected any entry to check the box")
        self.assert_no_question(program)
        program.show_main_window()
        program.click(program.check_box)
        wait_for(lambda: os.listdir(self.autostart), lambda left: not left,
                 expected="the entry and the folder of that name removed by unchecking")
        self.assertFalse(program.check_box.checked)

    def test_the_entry_goes_where_every_session_reads_it_and_unchecking_removes_it_everywhere(self):
        # As a distribution's session names its own folder first (Ubuntu's
        # /etc/xdg/xdg-ubuntu:/etc/xdg), with a relative, an empty and a missing folder too.
        distribution = self.desktop.path(f"xdg-distribution-{time.monotonic_ns()}")
        os.makedirs(distribution)
        missing = self.desktop.path(f"xdg-missing-{time.monotonic_ns()}")
        self.env["XDG_CONFIG_DIRS"] = f"relative/xdg::{missing}:{distribution}:{self.config}"
        program = self.start()
        self.assertFalse(program.check_box.checked)
        program.show_main_window()
        program.click(program.check_box)
        self.answer(program, self.question(program), "Ja")
        wait_for(lambda: os.path.isfile(self.entry), expected=f"the entry {self.entry}")
        self.assertTrue(program.check_box.checked)
        self.assertEqual((os.listdir(distribution), os.path.exists(missing)), ([], False),
                         "expected nothing written in the folders before the machine's")

        # An entry the session finds first, there, checks the box too; unchecked, no folder
        # keeps one, or the session would start the next.
        first = os.path.join(distribution, "autostart")
        os.makedirs(first)
        with open(os.path.join(first, ENTRY_NAME), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Steepora 1.0\n"
                        "Exec=/opt/andere/steepora\n")
        program.kill()
        program = self.start()
        self.assertTrue(program.check_box.checked, "expected the first folder's entry to count")
        program.show_main_window()
        program.click(program.check_box)
        wait_for(lambda: os.listdir(first) + os.listdir(self.autostart), lambda left: not left,
                 expected="the entries of both folders removed by unchecking")
        self.assertFalse(program.check_box.checked)


if __name__ == "__main__":
    unittest.main()
