"""The autostart check box for a user who may not change the machine's autostart folder: the
program asks pkexec to run its helper as the administrator, and goes on meanwhile.

The program runs as root without any capability (faults.without_capabilities), which makes it a
plain user for a folder that another user owns, while the displays and buses it talks to stay
its own; in a mount namespace of its own a temporary folder stands in for /etc/xdg, whose
autostart folder belongs to user daemon. A fake pkexec first on PATH hands each request to this
test, which answers as polkit would: authorised, it runs the helper as root in the program's
mount namespace and passes on its exit status; refused or dismissed, it answers 126.

One test asks the real pkexec instead, with the real polkitd on a private system bus (bound
over /run/dbus in the program's namespace, where pkexec, being setuid, looks for it), the
program started from a terminal (a pty as its controlling terminal) and no polkit agent.
polkit never asks for root, so that pkexec runs with the real user id of nobody, as it would
for a user's program."""

import os
import shlex
import shutil
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from steepora_e2e import buses, faults, steepora, waiting
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.steepora import MAIN_TITLE
from steepora_e2e.waiting import wait_for

CHECK_BOX = "Bei jedem Windowsstart Steepora 1.0 mitstarten"
WRITE_FAILED = "Konnte Daten für 'Steepora 1.0' nicht setzen."
NOT_AUTHORISED = 126  # pkexec: refused, or the dialog dismissed
DAEMON_UID = 1
NOBODY_UID = 65534
PKEXEC = "/usr/bin/pkexec"
POLKITD = "/usr/lib/polkit-1/polkitd"
NO_INTERNAL_AGENT = "--disable-internal-agent"
# What pkexec's own text agent writes on the terminal when it asks.
ASKING_ON_THE_TERMINAL = ("AUTHENTICATING", "Password")


def reachable_by_others(path):
    """Whether a user who owns none of path's folders may run the file at path."""
    path = os.path.realpath(path)
    folders = [os.path.dirname(path)]
    while folders[-1] != os.path.dirname(folders[-1]):
        folders.append(os.path.dirname(folders[-1]))
    return all(os.stat(folder).st_mode & stat.S_IXOTH for folder in folders) and \
        bool(os.stat(path).st_mode & stat.S_IXOTH)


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
            given = [os.fsdecode(argument) for argument in file.read().split(b"\0")[:-1]]
        options = 0
        while options < len(given) and given[options].startswith("--"):
            options += 1
        self.options, self.arguments = given[:options], given[options:]  # pkexec's, the command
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
                                   "libexec", "steepora", "steepora-autostart-helper")

    def wrapper(self, run_dbus=None, keep="", terminal=None):
        """The program in its own mount namespace, /etc/xdg stood in for (and /run/dbus by the
        folder run_dbus, if given), with no capability but those named in keep left in its
        bounding set for a setuid program it runs, and the terminal (a pty's path) as its
        controlling terminal, if given."""
        path = self.desktop.path(f"steepora-as-a-user-{time.monotonic_ns()}")
        mount = shutil.which("mount")
        binds = f"{mount} --bind \"$0\" /etc/xdg && "
        if run_dbus:
            # A container without a system bus may have no /run/dbus to bind over.
            binds += f"mkdir -p /run/dbus && {mount} --bind {run_dbus} /run/dbus && "
        # The harness starts the program as a session's leader without a terminal: the first
        # terminal it opens becomes its controlling terminal.
        take_terminal = f"exec 0<>'{terminal}' 1>&0 2>&0\n" if terminal else ""
        with open(path, "w") as script:
            script.write("#!/bin/sh\n" + take_terminal +
                         f"exec {shutil.which('unshare')} --mount -- /bin/sh -c "
                         f"'{binds}"
                         f"exec {shlex.join(faults.without_capabilities(keep=keep))} \"$@\"' "
                         f"'{self.machine}' '{os.environ['STEEPORA_BIN']}' \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    def start(self, env=None, binary=None):
        program = steepora.start_in_tray(self.desktop,
                                         env={"XDG_CONFIG_DIRS": None, **(env or {})},
                                         binary=binary or self.wrapper())
        self.addCleanup(program.kill)
        program.check_box = program.app.find(role=Role.CHECK_BOX, name=CHECK_BOX)
        program.show_main_window()
        return program

    def check_and_answer_yes(self, program):
        program.click(program.check_box)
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
        # Whatever the session names before /etc/xdg, as Ubuntu's does, the entry goes where the
        # helper writes it; a folder of a distribution's is no more the program's to change.
        ubuntu = os.path.join(self.machine, "xdg-ubuntu")
        os.makedirs(ubuntu)
        os.chown(ubuntu, DAEMON_UID, DAEMON_UID)
        for session in (None, "/etc/xdg/xdg-ubuntu:/etc/xdg",
                        "relative/xdg::/etc/xdg/missing:/etc/xdg/xdg-ubuntu:/etc/xdg/"):
            with self.subTest(XDG_CONFIG_DIRS=session):
                program = self.start({"XDG_CONFIG_DIRS": session})
                self.check_and_answer_yes(program)
                request = self.next_request()
                self.assertEqual(request.options, [NO_INTERNAL_AGENT])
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
                self.assertEqual(os.listdir(ubuntu), [])
                program.assert_goes_on()
                program.kill()
                os.remove(self.entry)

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

        program.click(program.check_box)
        request = self.next_request()
        self.assertEqual((request.options, request.arguments),
                         ([NO_INTERNAL_AGENT], [self.helper, "disable"]))
        request.answer(NOT_AUTHORISED)
        self.assert_checked(program, True, "again: the entry is still there")
        program.assert_goes_on()  # silent
        self.assertTrue(os.path.exists(self.entry))

        program.click(program.check_box)
        self.assertEqual(self.next_request().run_as_root(self.desktop), 0)
        self.assert_checked(program, False, "after the helper removed the entry")
        self.assertEqual(os.listdir(self.autostart), [])

    def test_started_from_a_terminal_without_an_agent_pkexec_asks_nothing_there(self):
        # pkexec checks the helper with the real user's rights, here nobody's.
        if not reachable_by_others(self.helper):
            self.skipTest(f"the helper {self.helper} lies where another user cannot reach it "
                          "(a build under /root, say): pkexec refuses it before asking polkit")
        run_dbus = self.start_polkit()
        pkexec_log = self.desktop.path(f"pkexec-{time.monotonic_ns()}.log")
        ruid_bin = self.desktop.path(f"pkexec-as-nobody-{time.monotonic_ns()}")
        os.makedirs(ruid_bin)
        # The program has CAP_SETUID for this, and for nothing else.
        with open(os.path.join(ruid_bin, "pkexec"), "w") as script:
            script.write("#!/bin/sh\n"
                         f"printf '%s\\n' \"$*\" >> '{pkexec_log}'\n"
                         f"exec {shutil.which('setpriv')} --ruid={NOBODY_UID} -- {PKEXEC} "
                         f"\"$@\" 2>> '{pkexec_log}'\n")
        os.chmod(os.path.join(ruid_bin, "pkexec"), 0o755)
        terminal = self.enterContext(Terminal())
        program = self.start(env={"PATH": f"{ruid_bin}:/usr/sbin:/usr/bin:/sbin:/bin"},
                             binary=self.wrapper(run_dbus, "setuid", terminal.name))
        self.assertEqual(terminal.controls(program.pid), True,
                         "expected the pty to be the program's controlling terminal")

        program.click(program.check_box)
        question = program.message_box("AutoStart")
        asked = time.monotonic()
        program.press_button(question, "Ja")

        def box_or_asking():
            boxes = [box for box in program.app.search(role=Role.ALERT) if box.name == MAIN_TITLE]
            return boxes, terminal.text()

        boxes, shown = self.desktop.accessibility.wait_for(
            box_or_asking, lambda seen: seen[0] or any(
                word in seen[1] for word in ASKING_ON_THE_TERMINAL),
            expected="the write error box, or pkexec asking on the terminal")
        came = time.monotonic() - asked
        print(f"\nthe write error box came {came * 1000:.0f} ms after 'Ja'")
        self.assertFalse([word for word in ASKING_ON_THE_TERMINAL if word in shown],
                         f"expected nothing asked on the terminal, it shows:\n{shown}")
        with open(pkexec_log) as log:
            called = log.read()
        self.assertIn(f"{NO_INTERNAL_AGENT} {self.helper} enable", called)
        self.assertIn("No authentication agent found", called, "expected polkit to want an "
                      "agent, and pkexec to refuse to be one")
        self.assertEqual(steepora.box_texts(boxes[0]), ([WRITE_FAILED], ["OK"]))
        program.press_button(boxes[0], "OK")
        self.assert_checked(program, False, "after the write did not happen")
        self.assertEqual(os.listdir(self.autostart), [])
        self.assertEqual([word for word in ASKING_ON_THE_TERMINAL if word in terminal.text()],
                         [], f"expected nothing asked on the terminal, it shows:\n"
                             f"{terminal.text()}")
        program.assert_goes_on()

    def start_polkit(self):
        """Starts a private system bus with the real polkitd on it; returns the folder that
        holds the bus's socket, to stand in for /run/dbus."""
        # polkitd runs as its own user: the socket's folder must be open to it.
        run_dbus = tempfile.mkdtemp(prefix="steepora-e2e-run-dbus-")
        self.addCleanup(shutil.rmtree, run_dbus, ignore_errors=True)
        os.chmod(run_dbus, 0o755)
        bus = buses.SystemBus(self.desktop, folder=run_dbus)
        self.addCleanup(self.desktop.stop_helper, bus.process)
        polkitd = self.desktop.start_helper("polkitd", [POLKITD, "--no-debug"], env={
            **self.desktop.env, "DBUS_SYSTEM_BUS_ADDRESS": bus.address})
        self.addCleanup(self.desktop.stop_helper, polkitd)
        wait_for(lambda: buses.name_has_owner(bus.connection, "org.freedesktop.PolicyKit1"),
                 timeout=waiting.START_TIMEOUT, expected="polkitd on the private system bus")
        return run_dbus


class Terminal:
    """A pty for a program to have as its terminal, and what the program wrote there, read as
    it comes (a terminal nobody reads would stop the program at its next write)."""

    def __enter__(self):
        self.master, self.slave = os.openpty()
        self.name = os.ttyname(self.slave)
        self._written = bytearray()
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return self

    def __exit__(self, *exc):
        os.close(self.slave)  # the master then reads EIO once no program holds the pty
        self._reader.join(waiting.STOP_TIMEOUT)
        os.close(self.master)
        return False

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self._lock:
                self._written += chunk

    def text(self):
        with self._lock:
            return self._written.decode("utf-8", "replace")

    def controls(self, pid):
        """Whether this pty is the controlling terminal of the process."""
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[4]) == os.stat(self.name).st_rdev  # tty_nr


if __name__ == "__main__":
    unittest.main()
