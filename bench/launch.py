"""Programs started by the benchmark on an end-to-end Desktop, and stopped by it, by process id."""

import contextlib
import os
import signal
import subprocess
import time

from steepora_e2e.processes import die_with_parent


class Launched:
    """One run of a program: started in a folder of its own with the Desktop's environment."""

    def __init__(self, desktop, binary, name, env=None, files=None, args=()):
        self.name = name
        self.cwd = desktop.path(f"{name}-{time.monotonic_ns()}")
        os.makedirs(self.cwd)
        for file_name, data in (files or {}).items():
            with open(os.path.join(self.cwd, file_name), "wb") as file:
                file.write(data)
        self.log_path = desktop.path("logs", f"{os.path.basename(self.cwd)}.log")
        with open(self.log_path, "wb") as log:
            self.started = time.monotonic()
            self.popen = subprocess.Popen([binary, *args], cwd=self.cwd,
                                          env=desktop.program_env(env),
                                          stdin=subprocess.DEVNULL, stdout=log,
                                          stderr=subprocess.STDOUT, start_new_session=True,
                                          preexec_fn=die_with_parent)
        self.pid = self.popen.pid

    def log(self):
        with open(self.log_path, "rb") as file:
            return file.read().decode("utf-8", "replace")[-2000:]

    def stop(self):
        """SIGTERM to its process group, SIGKILL after 3 s; only while it is still ours."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.popen.returncode is not None:  # reaped: its id may belong to another now
                return
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.pid, sig)
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.popen.wait(3.0)


@contextlib.contextmanager
def launched(desktop, binary, name, env=None, files=None, args=()):
    program = Launched(desktop, binary, name, env, files, args)
    try:
        yield program
    finally:
        program.stop()
