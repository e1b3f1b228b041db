"""Processes the desktops start: each in a process group of its own, ended with its test
process, and stopped by its id (never by name), even when the test failed. The processes they
leave behind are this process's to reap (a subreaper), whatever runs as PID 1."""

import contextlib
import ctypes
import ctypes.util
import glob
import os
import signal
import subprocess
import threading
import time
import weakref

from .waiting import STOP_TIMEOUT


class DesktopError(RuntimeError):
    """A piece of the virtual desktop did not come up, or a helper command failed."""


_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_REAP_INTERVAL = 0.1  # seconds between two looks for orphans that ended

# Every child this process started by subprocess (the harness's, the tests' own and
# subprocess.run's): pid -> weak reference to its Popen, which waits for it itself.
_popens = {}
_lock = threading.Lock()  # held while a child is started and while an orphan is reaped
_reaper = None


def die_with_parent():
    """For preexec_fn: SIGTERM for the child when the test process dies, even by the SIGKILL
    of a ctest timeout, so that no server outlives its test."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def start(argv, **options):
    """subprocess.Popen(argv, **options) in a session of its own, ended with this process."""
    return subprocess.Popen(argv, start_new_session=True, preexec_fn=die_with_parent,
                            **options)


def spawn(argv, env, log_path, cwd=None, pass_fds=()):
    """Starts argv with its output appended to log_path, in a process group of its own (so
    that it stops together with the helpers it starts)."""
    with open(log_path, "ab") as log:
        return start(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log,
                     stderr=subprocess.STDOUT, pass_fds=pass_fds)


def reap_orphans():
    """Makes this process the reaper of the processes its children leave behind (Linux's
    child subreaper), and reaps them in a thread as they end.

    A process whose parent ended goes to the nearest subreaper, else to PID 1, which in a
    container may be a program that never reaps (su, a shell's exec): its ended processes
    would stay as zombies, still in /proc and in their process group. Reaped are only the
    children that no Popen of this process waits for: every Popen started from now on is
    noted, under the lock that the reaper holds while it looks.
    """
    global _reaper
    with _lock:
        if _reaper is not None:
            return
        if _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(error)}")
        started = subprocess.Popen._execute_child

        def execute_child(popen, *args, **kwargs):
            with _lock:
                started(popen, *args, **kwargs)
                _popens[popen.pid] = weakref.ref(popen)

        subprocess.Popen._execute_child = execute_child
        _reaper = threading.Thread(target=_reap, name="orphan-reaper", daemon=True)
        _reaper.start()


def command_name(pid):
    """The process's command name (/proc's comm), or None once it is gone."""
    with contextlib.suppress(OSError), open(f"/proc/{pid}/comm") as file:
        return file.read().strip()
    return None


def children(pid):
    """The ids of the process's children (of any of its threads)."""
    pids = set()
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        with contextlib.suppress(OSError), open(path) as file:
            pids.update(int(child) for child in file.read().split())
    return pids


def _waited_for(pid):
    """Whether a Popen of this process waits for the child pid."""
    popen = _popens.get(pid)
    popen = popen() if popen is not None else None
    return popen is not None and popen.returncode is None


def _ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            # pid (comm) state ...: comm may hold spaces and parentheses.
            return file.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return False


def _reap():
    while True:
        time.sleep(_REAP_INTERVAL)
        with _lock:
            for pid in children(os.getpid()):
                if not _waited_for(pid) and _ended(pid):
                    with contextlib.suppress(ChildProcessError):
                        os.waitpid(pid, os.WNOHANG)
            for pid in [pid for pid, popen in _popens.items()
                        if popen() is None or popen().returncode is not None]:
                del _popens[pid]


def stop_process_group(process, timeout=STOP_TIMEOUT):
    """SIGTERM to the process group led by process, SIGKILL after timeout. Returns its status.

    Only while the process is not reaped: after that its id may belong to another process.
    """
    if process.returncode is not None:
        return process.returncode
    for sig in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, sig)
        try:
            process.wait(timeout)
            break
        except subprocess.TimeoutExpired:
            continue
    # Helpers of the process that outlived it (its group id stays reserved while they run).
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    return process.returncode


def mapped_files(pid):
    """The absolute paths of the files mapped into the process (its libraries among them)."""
    paths = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            if len(fields) == 6 and fields[5].startswith("/"):
                paths.add(fields[5].strip())
    return paths


def tail(path, lines=20):
    """The last lines of a log file, for error messages."""
    try:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8", "replace")
    except OSError:
        return "(no log)"
    return "\n".join(text.splitlines()[-lines:]) or "(empty log)"


class Program:
    """A started program: its process, working folder and captured output."""

    def __init__(self, desktop, popen, cwd, stdout_path, stderr_path):
        self.desktop = desktop
        self.popen = popen
        self.pid = popen.pid
        self.cwd = cwd
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=STOP_TIMEOUT * 2):
        """Waits for the program to end and returns its exit status."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"expected the program (pid {self.pid}) to end within "
                                 f"{timeout:g} s, but it still runs; its stderr:\n"
                                 f"{self.stderr()}") from None

    def kill(self):
        """Stops the program and whatever it started in its process group."""
        return stop_process_group(self.popen, timeout=2.0)

    def stdout(self):
        return tail(self.stdout_path, lines=200)

    def stderr(self):
        return tail(self.stderr_path, lines=200)


class FakeCommand:
    """An executable put first on the started programs' PATH that records its calls."""

    def __init__(self, folder, name):
        self.name = name
        self.path = os.path.join(folder, name)
        self.calls_folder = os.path.join(folder, f"{name}.calls")
        os.makedirs(self.calls_folder, exist_ok=True)
        with open(self.path, "w") as script:
            # One file per call, its arguments separated by NUL, renamed into place whole.
            script.write("#!/bin/sh\n"
                         f"dir='{self.calls_folder}'\n"
                         "tmp=\"$dir/.$$\"\n"
                         "printf '%s\\0' \"$@\" > \"$tmp\"\n"
                         "mv \"$tmp\" \"$dir/call-$(date +%s%N)-$$\"\n")
        os.chmod(self.path, 0o755)

    def calls(self):
        """The argument lists of the calls so far, oldest first."""
        result = []
        for name in sorted(os.listdir(self.calls_folder)):
            if name.startswith("call-"):
                with open(os.path.join(self.calls_folder, name), "rb") as file:
                    data = file.read().decode("utf-8", "replace")
                result.append(data.split("\0")[:-1])
        return result
