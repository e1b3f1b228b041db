"""The autostart check box for a user who may not change the machine's autostart folder: the
program asks pkexec to run its helper as the administrator, and goes on meanwhile.

The program runs as root without any capability (faults.without_capabilities), which makes it a
plain user for a folder that another user owns, while the displays and buses it talks to stay
its own; in a mount namespace of its own a temporary folder stands in for /etc/xdg, whose
autostart folder belongs to user daemon. A fake pkexec first on PATH hands each request to this
test, which answers as polkit would: authorised, it runs the helper as root in the program's
mount namespace and passes on its exit status; refused or dismissed, it answers 126."""

import os
import shlex
import shutil
import subprocess
import time
import unittest

from steepora_e2e import faults, steepora, waiting
from steepora_e2e.desktop import Desktop
from steepora_e2e.steepora import MAIN_TITLE
from steepora_e2e.waiting import wait_for

CHECK_BOX = "Bei jedem Windowsstart Steepora 1.0 mitstarten"
WRITE_FAILED = "Konnte Daten für 'Steepora 1.0' nicht setzen."
NOT_AUTHORISED = 126  # pkexec: refused, or the dialog dismissed
DAEMON_UID = 1


def fake_pkexec(folder, requests):
    """Writes a pkexec that hands its arguments to the test and ends with the answer."""
    path = os.path.join(folder, "pkexec")
    with open(path, "w") as script:
        script.write("#!/bin/sh\n"
                     f"request='{requests}'/$$\n"
                     "mkfifo \"$request.answer\" || exit 127\n"
                     "printf '%s\\0' \"$@\" > \"$request.tmp\" && "
                     "mv \"$request.tmp\" \"$request.request\"\n"
                     "read status < \"$request.answer\"\n"
                     "exit \"$status\"\n")
    os.chmod(path, 0o755)


class Request:
    """One call of the fake pkexec, waiting for its answer."""

    def __init__(self, path):
        self.pid = int(os.path.basename(path).split(".")[0])
        with open(path, "rb") as file:
            self.arguments = [os.fsdecode(argument) for argument in file.read().split(b"\0")[:-1]]
        self.answer_path = path[:-len(".request")] + ".answer"
        os.remove(path)

    def answer(self, status):
        with open(self.answer_path, "w") as answer:
            answer.write(f"{status}\n")

    def run_as_root(self, desktop):
        """Runs the helper as polkit would: as root, here in the program's mount namespace."""
        status = subprocess.run(["nsenter", f"--target={self.pid}", "--mount", "--",
                                 *self.arguments], env={"PATH": "/usr/sbin:/usr/bin:/bin"},
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=waiting.COMMAND_TIMEOUT).returncode
        self.answer(status)
        return status


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("nsenter"),
                     "stands in for /etc/xdg in a mount namespace, which needs root")
class AdministratorAutostartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def setUp(self):
        stamp = time.monotonic_ns()
        self.machine = self.desktop.path(f"etc-xdg-{stamp}")
        self.autostart = os.path.join(self.machine, "autostart")
        os.makedirs(self.autostart)
        os.chmod(self.machine, 0o755)
        os.chmod(self.autostart, 0o755)
        os.chown(self.autostart, DAEMON_UID, DAEMON_UID)  # not the program's to change
        self.entry = os.path.join(self.autostart, "Steepora 1.0.desktop")
        self.requests = self.desktop.path(f"pkexec-requests-{stamp}")
        os.makedirs(self.requests)
        fakebin = self.desktop.path("fakebin")
        os.makedirs(fakebin, exist_ok=True)
        fake_pkexec(fakebin, self.requests)
        self.helper = os.path.join(os.path.dirname(os.path.dirname(os.environ["STEEPORA_BIN"])),
                                   "libexec", "steepora-autostart-helper")

    def wrapper(self):
        """The program in its own mount namespace, /etc/xdg stood in for, with no capability."""
        path = self.desktop.path(f"steepora-as-a-user-{time.monotonic_ns()}")
        with open(path, "w") as script:
            script.write("#!/bin/sh\n"
                         f"exec {shutil.which('unshare')} --mount -- /bin/sh -c "
                         f"'{shutil.which('mount')} --bind \"$0\" /etc/xdg && "
                         f"exec {shlex.join(faults.without_capabilities())} \"$@\"' "
                         f"'{self.machine}' '{os.environ['STEEPORA_BIN']}' \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    def start(self, env=None):
        program = steepora.start_in_tray(self.desktop,
                                         env={"XDG_CONFIG_DIRS": None, **(env or {})},
                                         binary=self.wrapper())
        self.addCleanup(program.kill)
        program.check_box = program.app.find(role="check box", name=CHECK_BOX)
        program.show_main_window()
        return program

    def check_and_answer_yes(self, program):
        self.desktop.click_node(program.check_box)
        box = program.message_box("AutoStart")
        program.press_button(box, "Ja")

    def next_request(self):
        def pending():
            return sorted(name for name in os.listdir(self.requests) if name.endswith(".request"))
        names = wait_for(pending, expected="the program to call pkexec")
        return Request(os.path.join(self.requests, names[0]))

    def assert_checked(self, program, checked, why):
        wait_for(lambda: program.check_box.checked, lambda state: state == checked,
                 expected=f"CB {'checked' if checked else 'unchecked'} {why}")

    def write_entry_as_root(self):
        with open(self.entry, "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Steepora 1.0\n"
                        "Exec=/usr/bin/steepora\n")
        os.chmod(self.entry, 0o644)

    def test_authorised_the_helper_writes_the_entry_while_the_clock_runs(self):
        program = self.start()
        self.check_and_answer_yes(program)
        request = self.next_request()
        self.assertEqual(request.arguments,
                         [self.helper, "enable", os.environ["STEEPORA_BIN"]])
        # The password is being asked for: the program goes on meanwhile.
        for _ in range(3):
            program.assert_clock_runs()
        self.assertFalse(os.path.exists(self.entry))

        self.assertEqual(request.run_as_root(self.desktop), 0)
        self.assert_checked(program, True, "after the helper wrote the entry")
        status = os.stat(self.entry)
        self.assertEqual((status.st_uid, status.st_mode & 0o7777), (0, 0o644))
        with open(self.entry) as entry:
            self.assertIn(f"\nExec={os.environ['STEEPORA_BIN']}\n", entry.read())
        self.assertEqual(os.listdir(self.autostart), ["Steepora 1.0.desktop"])
        program.assert_goes_on()

    def test_refused_dismissed_or_missing_shows_the_write_error_and_unchecks(self):
        for how in ("refused", "helper failing", "no pkexec"):
            with self.subTest(how):
                env = {"PATH": self.desktop.path("empty-path")} if how == "no pkexec" else {}
                program = self.start(env)
                self.check_and_answer_yes(program)
                if how == "refused":
                    self.next_request().answer(NOT_AUTHORISED)
                elif how == "helper failing":
                    self.next_request().answer(1)
                box = program.message_box(MAIN_TITLE)
                self.assertEqual(steepora.box_texts(box), ([WRITE_FAILED], ["OK"]))
                program.press_button(box, "OK")
                self.assert_checked(program, False, "after the write did not happen")
                self.assertEqual(os.listdir(self.autostart), [])
                program.assert_goes_on()
                program.kill()

    def test_unchecking_refused_keeps_the_box_checked_and_authorised_removes_the_entry(self):
        self.write_entry_as_root()
        program = self.start()
        self.assertTrue(program.check_box.checked)

        self.desktop.click_node(program.check_box)
        request = self.next_request()
        self.assertEqual(request.arguments, [self.helper, "disable"])
        request.answer(NOT_AUTHORISED)
        self.assert_checked(program, True, "again: the entry is still there")
        program.assert_goes_on()  # silent
        self.assertTrue(os.path.exists(self.entry))

        self.desktop.click_node(program.check_box)
        self.assertEqual(self.next_request().run_as_root(self.desktop), 0)
        self.assert_checked(program, False, "after the helper removed the entry")
        self.assertEqual(os.listdir(self.autostart), [])


if __name__ == "__main__":
    unittest.main()
