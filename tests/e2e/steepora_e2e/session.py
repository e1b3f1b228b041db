"""The ground of a private test desktop: a temporary folder, the environment of what is started
on it, and the helpers and programs started, stopped by process id in reverse order when the
session closes, whether the test passed, failed or raised. The desktop's parts (parts.py) start
their servers through it.

Set STEEPORA_E2E_KEEP=1 to keep the temporary folder (logs, screenshots, recordings).
"""

import contextlib
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

from . import processes
from .clock import FakeClock
from .processes import DesktopError, FakeCommand, Program
from .waiting import COMMAND_TIMEOUT, START_TIMEOUT, wait_for

KEEP_VARIABLE = "STEEPORA_E2E_KEEP"
FOLDER_PREFIX = "steepora-e2e-"
OWNER_LOCK = "owner.lock"
PULSE_SOCKET = "pa.sock"  # where the sound server listens, when the desktop runs one

# Variables of the calling environment that would tie a started program to the caller's
# desktop, or change how Qt lays out and scales the windows under test.
_FOREIGN_VARIABLES = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS", "PULSE_SERVER", "PULSE_SINK",
    "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "QT_QPA_PLATFORM",
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
    "QT_SCALE_FACTOR_ROUNDING_POLICY", "SWAYSOCK", "I3SOCK",
)
# And whole families of them: the caller's session and its folders of data, configuration and
# services (XDG_DATA_DIRS, XDG_CONFIG_DIRS, XDG_DATA_HOME ...: without them every program takes
# the standard folders, those of the desktop's HOME and the machine's /usr/share and /etc/xdg),
# and the caller's own font set-up (fontconfig reads the desktop's HOME instead).
_FOREIGN_PREFIXES = ("XDG_", "FONTCONFIG_")


def _remove_orphaned_folders():
    """Removes the folders of earlier test processes that were killed before cleaning up.

    A test process holds a lock on its folder's owner.lock while it runs (the kernel lets go of
    it when the process ends, however it ends): unlike a process id, that tells in every pid
    namespace (containers, unshare) that shares the temporary folder. A folder kept with
    STEEPORA_E2E_KEEP has no owner.lock and stays.
    """
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), FOLDER_PREFIX + "*")):
        try:
            lock = os.open(os.path.join(folder, OWNER_LOCK), os.O_RDWR)
        except OSError:
            continue  # being set up, kept, or not ours
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            continue  # its test process runs
        finally:
            os.close(lock)
        shutil.rmtree(folder, ignore_errors=True)


def _own_folder(folder):
    """Locks the new folder as this process's (see _remove_orphaned_folders); returns the
    lock's descriptor, to be kept open as long as the folder is in use."""
    path = os.path.join(folder, OWNER_LOCK)
    lock = os.open(path + ".new", os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    os.rename(path + ".new", path)  # locked before any other process can see it
    return lock


class Session:
    """The ground of a desktop: its temporary folder (locked while in use), the environment
    of the helpers and programs started on it, and those processes, stopped by process id
    in reverse order when the session closes. Every part of the desktop takes it."""

    def __init__(self):
        self.folder = None
        self.env = None
        self._processes = []  # (name, Popen), in start order
        self._programs = []
        self._saved_environ = {}
        self._owner_lock = None

    def open(self):
        _remove_orphaned_folders()
        self.folder = tempfile.mkdtemp(prefix=FOLDER_PREFIX)
        self._owner_lock = _own_folder(self.folder)
        for sub in ("run", "cache", "config", "home", "xdg-config-dirs", "logs", "fakebin"):
            os.makedirs(self.path(sub), mode=0o700)
        self._write_pulse_client_config()
        self.env = self._base_env()

    def close(self):
        """Stops the programs, then the helpers and servers (the last started first), and
        removes the folder unless STEEPORA_E2E_KEEP is set."""
        for program in reversed(self._programs):
            program.kill()
        self._programs.clear()
        for name, process in reversed(self._processes):
            processes.stop_process_group(process)
        self._processes.clear()
        for key, value in self._saved_environ.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self._saved_environ.clear()
        if self.folder and not os.environ.get(KEEP_VARIABLE):
            shutil.rmtree(self.folder, ignore_errors=True)
        elif self.folder:
            with contextlib.suppress(OSError):
                os.remove(self.path(OWNER_LOCK))  # kept on purpose: not an orphan
            print(f"steepora_e2e: kept {self.folder}")
        if self._owner_lock is not None:
            os.close(self._owner_lock)
            self._owner_lock = None

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def _base_env(self):
        env = {key: value for key, value in os.environ.items()
               if key not in _FOREIGN_VARIABLES and not key.startswith(_FOREIGN_PREFIXES)}
        # Nothing listens at the sound socket while the desktop runs no sound server. GSettings
        # keeps its values in memory: the machine's dconf databases set none of them.
        env.update(HOME=self.path("home"), XDG_RUNTIME_DIR=self.path("run"),
                   XDG_CACHE_HOME=self.path("cache"), XDG_CONFIG_HOME=self.path("config"),
                   PULSE_SERVER=f"unix:{self.path(PULSE_SOCKET)}", GSETTINGS_BACKEND="memory")
        return env

    def set_environ(self, **values):
        """Sets variables in this process (for the accessibility library, say); undone when
        the session closes."""
        for key, value in values.items():
            self._saved_environ.setdefault(key, os.environ.get(key))
            os.environ[key] = value

    def _write_pulse_client_config(self):
        # No client started here may spawn a sound server of its own.
        os.makedirs(self.path("config", "pulse"))
        with open(self.path("config", "pulse", "client.conf"), "w") as conf:
            conf.write("autospawn = no\n")

    def spawn(self, name, argv, env=None, **options):
        """Starts a server or helper of the desktop, its output in logs/NAME.log."""
        log = self.path("logs", f"{name}.log")
        try:
            process = processes.spawn(argv, env or self.env, log, **options)
        except FileNotFoundError:
            raise DesktopError(f"{argv[0]} is not installed; run scripts/install-deps.sh "
                               "(the packages are listed in scripts/packages/)") from None
        self._processes.append((name, process))
        return process

    def helper(self, name):
        """The last process started under that name."""
        return next(process for entry, process in reversed(self._processes) if entry == name)

    def stop_helpers(self, name, kill=False):
        """Stops the helpers started under that name (SIGKILL first, as a crash, if kill)."""
        for entry in reversed(list(self._processes)):
            if entry[0] == name:
                if kill:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(entry[1].pid, signal.SIGKILL)
                processes.stop_process_group(entry[1])
                self._processes.remove(entry)

    def log_tail(self, name):
        return processes.tail(self.path("logs", f"{name}.log"))

    def wait_up(self, name, process, check, what):
        """Waits until check() holds; fails at once if the process ends first."""
        def probe():
            if process.poll() is not None:
                return "ended"
            return "up" if check() else None

        try:
            state = wait_for(probe, timeout=START_TIMEOUT, interval=0.05, expected=what)
        except AssertionError as error:
            state = str(error)
        if state == "ended":
            state = f"{name} ended with status {process.returncode} before {what}"
        if state != "up":
            raise DesktopError(f"{name} did not come up: {state}\n--- {name} log:\n"
                               f"{self.log_tail(name)}")

    def run(self, argv, check=True, timeout=COMMAND_TIMEOUT, env=None, cwd=None):
        """Runs a helper command on this desktop (in cwd, if given) and returns its standard
        output."""
        try:
            result = subprocess.run(argv, env=env or self.env, capture_output=True, text=True,
                                    timeout=timeout, cwd=cwd)
        except subprocess.TimeoutExpired:
            raise DesktopError(f"{' '.join(argv)} did not finish within {timeout:g} s") from None
        if check and result.returncode != 0:
            raise DesktopError(f"{' '.join(argv)} failed with status {result.returncode}: "
                               f"{result.stderr.strip()}")
        return result.stdout

    def succeeds(self, argv, env=None):
        return subprocess.run(argv, env=env or self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=COMMAND_TIMEOUT).returncode == 0

    # -- programs and helpers -------------------------------------------------------------------

    def fake_command(self, name):
        """Puts a recording stand-in for the command first on the started programs' PATH."""
        return FakeCommand(self.path("fakebin"), name)

    def fake_clock(self):
        """A FakeClock for programs started with its env(), 0 s ahead to begin with."""
        return FakeClock(self.path(f"faketime-{time.monotonic_ns()}.rc"))

    def program_env(self, env=None):
        """The helpers' environment with the program's own variables and env's (the value
        None removes a variable)."""
        result = dict(self.env)
        result.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                      XDG_CONFIG_DIRS=self.path("xdg-config-dirs"),
                      PATH=self.path("fakebin") + os.pathsep + self.env.get("PATH", ""))
        for key, value in (env or {}).items():
            if value is None:
                result.pop(key, None)
            else:
                result[key] = value
        return result

    def start_program(self, desktop, cwd, env, args=(), binary=None, kind=Program):
        """Starts the program under test (STEEPORA_BIN, or binary) in the environment env, as
        a kind (Program, or a page object built on it), given the desktop it runs on.

        cwd: its working folder, None for a new empty one.
        """
        binary = binary or os.environ.get("STEEPORA_BIN")
        if not binary or not os.access(binary, os.X_OK):
            raise DesktopError(f"expected the program's path in STEEPORA_BIN, got {binary!r}")
        index = len(self._programs) + 1
        if cwd is None:
            cwd = self.path(f"work{index}")
            os.makedirs(cwd)
        stdout_path = self.path("logs", f"program{index}.out")
        stderr_path = self.path("logs", f"program{index}.err")
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            popen = processes.start([binary, *args], cwd=cwd, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        program = kind(desktop, popen, cwd, stdout_path, stderr_path)
        self._programs.append(program)
        return program

    def start_helper(self, name, argv, env=None):
        """Starts another program on this desktop (a window to lie under the program's, say);
        it is stopped when the desktop ends, or earlier by stop_helper."""
        return self.spawn(name, argv, env)

    def stop_helper(self, process):
        for entry in list(self._processes):
            if entry[1] is process:
                processes.stop_process_group(process)
                self._processes.remove(entry)

    # -- what the tests keep ----------------------------------------------------------------

    def artifact_path(self, name):
        """Where a test keeps a picture for people to look at (STEEPORA_ARTIFACTS)."""
        folder = os.environ.get("STEEPORA_ARTIFACTS") or os.path.join(os.getcwd(), "artifacts")
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, name)
