"""The programs the benchmark measures, and their runs on a test desktop.

S is the program, R the reference (a bare Qt 6 Widgets program with a window, a tray icon, a
half-second timer and a label in each of the program's two design fonts), K Debian's KTeaTime,
a peer doing the same job (measured where it is installed).

A run is started by the end-to-end harness's launcher (Desktop.start_program), in a folder of its
own, and stopped by its process id when the block ends.
"""

import contextlib
import os
import time

from steepora_e2e.processes import Program

PROGRAM, REFERENCE, KTEATIME = "S", "R", "K"
KTEATIME_BINARY = "/usr/bin/kteatime"
# Without an accessibility bus, as a program usually runs: nothing asks for its widgets.
WITHOUT_ACCESSIBILITY = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": None, "QT_ACCESSIBILITY": None}


class Run:
    """One run of a program: the harness's Program (a Steepora for the program), the moment
    just before its start, and a mark of the desktop's X events taken then."""

    def __init__(self, program, started, mark):
        self.program = program
        self.pid = program.pid
        self.started = started  # time.monotonic()
        self.mark = mark

    def ended(self):
        return not self.program.running

    def log(self):
        return self.program.stderr()[-2000:]


@contextlib.contextmanager
def launched(desktop, binary, name, env=None, files=None, args=(), kind=Program):
    """Starts binary on the desktop in a new folder holding files ({name: bytes}), as a kind
    (Program, or the page object Steepora); stops it at the end of the block."""
    folder = desktop.path(f"{name}-{time.monotonic_ns()}")
    os.makedirs(folder)
    for file_name, data in (files or {}).items():
        with open(os.path.join(folder, file_name), "wb") as file:
            file.write(data)
    mark = desktop.display.events.mark()
    started = time.monotonic()
    program = desktop.start_program(cwd=folder, env=env, args=args, binary=binary, kind=kind)
    try:
        yield Run(program, started, mark)
    finally:
        program.kill()
