"""scripts/install-deps.sh as a person meets it, against a package list of one installed package
and one missing one: run by users who are not root, on a terminal (a pty) where sudo asks, and
without one; and as root, where the missing one is not in the release's archive, or the release
is one the lists are not made for. What it says is checked; nothing is installed (the one user
whom sudo would let run apt-get gives the wrong password).

Needs root and sudo: the users and their sudo rules are made for the test and removed after it.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
import on_terminal  # noqa: E402 (from the scripts' folder)
INSTALLED = "coreutils"
MISSING = "steepora-test-missing-package"
RECORD = "/var/lib/steepora/installed-packages"
# What a user or an administrator is told to run: it installs, and notes the package for removal.
INSTALL = (f"apt-get install --no-install-recommends {MISSING} && mkdir -p /var/lib/steepora &&"
           f" echo {MISSING} >> {RECORD}")
SUDO_PROMPT = on_terminal.SUDO_PROMPT
ASKS = "install-deps: this needs root; sudo asks for your password"
WAIT = 60  # seconds for the script to end: sudo waits about 2 s after each wrong password
# The users: a name ending, their sudo rule (None: none at all), and the password they type.
USERS = {
    "none": (None, None),
    "all": ("ALL=(ALL:ALL) ALL", "not-the-password"),
    "true": ("ALL=(root) /usr/bin/true", None),  # None: the right password
}


def run_on_terminal(user, password, argv):
    """Runs argv as user with a pty as its terminal, typing password at each sudo prompt;
    returns (status, everything the terminal showed)."""
    try:
        return on_terminal.run_on_terminal(
            ["runuser", "-u", user, "--", "env", "LC_ALL=C.UTF-8", *argv], password, WAIT)
    except TimeoutError as error:
        raise AssertionError(str(error)) from None


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("sudo") and shutil.which("useradd"),
                     "makes users and sudo rules of its own, which needs root and sudo")
class InstallDepsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="steepora-install-deps-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        os.chmod(cls.folder, 0o755)
        for script in ("install-deps.sh", "root-rights.sh"):
            shutil.copy(os.path.join(SCRIPTS, script), cls.folder)
        os.makedirs(os.path.join(cls.folder, "packages"), mode=0o755)
        for name, text in (("fixture", f"{INSTALLED}  # installed\n{MISSING}  # missing\n"),
                           ("installed", f"{INSTALLED}  # installed\n")):
            with open(os.path.join(cls.folder, "packages", f"{name}.txt"), "w") as fixture:
                fixture.write(text)
        cls.script = ["bash", os.path.join(cls.folder, "install-deps.sh"), "fixture"]
        cls.users = {}
        for ending, (rule, _) in USERS.items():
            cls.users[ending] = cls.make_user(f"stp{os.getpid()}-{ending}", rule)

    @classmethod
    def make_user(cls, name, rule):
        """A user with a password of its own (returned) and the sudo rule, removed at the end."""
        password = f"Pw-{name}-{time.monotonic_ns()}"
        subprocess.run(["useradd", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/bin/sh", "--user-group", name], check=True)
        cls.addClassCleanup(cls.remove_user, name)
        subprocess.run(["chpasswd"], input=f"{name}:{password}\n", text=True, check=True)
        if rule:
            path = f"/etc/sudoers.d/steepora-test-{name}"
            with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o440), "w") as file:
                file.write(f"{name} {rule}\n")
            cls.addClassCleanup(os.remove, path)
            subprocess.run(["visudo", "--check", "--quiet", "--file", path], check=True)
        return name, password

    @staticmethod
    def remove_user(name):
        uid = pwd.getpwnam(name).pw_uid
        subprocess.run(["userdel", name], check=True)
        # What sudo keeps of the user: the time stamp of its last password, the lecture given.
        for leftover in (f"/run/sudo/ts/{name}", f"/var/lib/sudo/lectured/{name}",
                         f"/var/lib/sudo/lectured/{uid}"):
            if os.path.lexists(leftover):
                os.remove(leftover)

    def assert_says(self, shown, present, absent):
        for text in present:
            self.assertIn(text, shown, f"expected {text!r}; the script showed:\n{shown}")
        for text in absent:
            self.assertNotIn(text, shown, f"expected no {text!r}; the script showed:\n{shown}")

    def test_each_user_is_told_the_command_that_can_work(self):
        for_administrator = f"    su -c '{INSTALL}'\n"
        for_the_user = f"    sudo sh -c '{INSTALL}'\n"
        cases = [
            # user, on a terminal, what is said, what is not
            ("none", True, ["sudo does not let user", for_administrator],
             [SUDO_PROMPT, ASKS, for_the_user]),
            ("true", True, [ASKS, SUDO_PROMPT, "sudo does not let user", for_administrator],
             [for_the_user]),
            ("all", True, [ASKS, SUDO_PROMPT, "sudo did not get your password", for_the_user],
             [for_administrator]),
            ("all", False, ["there is no terminal to ask on", for_the_user],
             [SUDO_PROMPT, ASKS, for_administrator]),
        ]
        for ending, terminal, present, absent in cases:
            name, password = self.users[ending]
            with self.subTest(user=ending, terminal=terminal):
                if terminal:
                    typed = USERS[ending][1] or password
                    status, shown = run_on_terminal(name, typed, self.script)
                else:
                    result = subprocess.run(["runuser", "-u", name, "--", *self.script],
                                            stdin=subprocess.DEVNULL, capture_output=True,
                                            text=True, timeout=WAIT, start_new_session=True)
                    status, shown = result.returncode, result.stdout + result.stderr
                self.assertEqual(status, 1, f"expected status 1; the script showed:\n{shown}")
                self.assert_says(shown, ["1 Debian package is missing", *present],
                                 [INSTALLED, "installing:", *absent])
                if "does not let" in shown:
                    self.assertIn(f"user {name} run apt-get", shown)

    def run_as_root(self, lists, os_release=None):
        """The script as root with the lists named; with os_release, that text stands in for
        /etc/os-release (in a mount namespace of its own). Returns (status, what it printed)."""
        argv = ["bash", os.path.join(self.folder, "install-deps.sh"), *lists]
        if os_release is not None:
            fake = os.path.join(self.folder, "os-release")
            with open(fake, "w") as file:
                file.write(os_release)
            argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'mount --bind "$0" /etc/os-release && exec "$@"', fake, *argv]
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=WAIT, env={**os.environ, "LC_ALL": "C.UTF-8"})
        return result.returncode, result.stdout + result.stderr

    def test_root_is_stopped_by_a_package_the_release_lacks(self):
        recorded = self.recorded()
        status, shown = self.run_as_root(["fixture"])
        self.assertEqual(status, 1, f"expected status 1; the script showed:\n{shown}")
        self.assert_says(shown, [f"has no package named: {MISSING} (fixture.txt); nothing was"
                                 " installed", "made for Debian 12 (bookworm) and 13 (trixie)"],
                         ["Setting up", INSTALLED])
        self.assertEqual(self.recorded(), recorded, f"expected {RECORD} left as it was")

    def test_a_release_the_lists_are_not_made_for_is_named_and_the_script_goes_on(self):
        cases = [
            # /etc/os-release, what is said
            ('PRETTY_NAME="Debian GNU/Linux forky/sid"\nID=debian\nVERSION_CODENAME=forky\n',
             "and this is Debian GNU/Linux forky/sid: going on with them"),
            ("", "and this is this system: going on with them"),
        ]
        for os_release, said in cases:
            with self.subTest(os_release=os_release):
                status, shown = self.run_as_root(["installed"], os_release)
                self.assertEqual(status, 0, f"expected status 0; the script showed:\n{shown}")
                self.assert_says(shown, [said, "all 1 packages of installed are installed"], [])

    @staticmethod
    def recorded():
        try:
            with open(RECORD) as file:
                return file.read()
        except FileNotFoundError:
            return None


if __name__ == "__main__":
    unittest.main()
