"""The window manager of an X test desktop, a part of it: openbox."""

import os
import select
import time

from .parts import Part
from .processes import DesktopError
from .waiting import START_TIMEOUT


class Openbox(Part):
    """openbox on the display: it frames, places and stacks the programs' windows."""

    # openbox --debug logs every step it takes with the windows (logs/openbox.log); set it
    # before the desktop starts, or by the variable for every desktop.
    debug = bool(os.environ.get("STEEPORA_E2E_OPENBOX_DEBUG"))

    def __init__(self, session, display):
        super().__init__(display)
        self.session = session

    def start(self):
        # openbox takes the root window's map requests early in its start, but X events that
        # reach it before its event loop runs (a panel's or a program's map request) can stay
        # unread in its queue until some later event wakes it: a notification area started
        # then is never managed, and the icons in it are never shown. So nothing more starts
        # until openbox runs its start-up command, which it does just before that loop.
        session = self.session
        debug = ["--debug"] if self.debug else []
        running = session.path("run", "openbox-running")
        os.mkfifo(running)
        reader = os.open(running, os.O_RDONLY | os.O_NONBLOCK)
        holder = os.open(running, os.O_WRONLY)  # so that no EOF comes before openbox writes
        try:
            wm = session.spawn("openbox", ["openbox", "--sm-disable", *debug, "--startup",
                                           f"sh -c 'echo running > {running}'"])
            deadline = time.monotonic() + START_TIMEOUT
            while not select.select([reader], [], [], 0.5)[0]:
                if wm.poll() is not None or time.monotonic() > deadline:
                    state = (f"ended with status {wm.returncode}" if wm.poll() is not None
                             else f"did not run its start-up command in {START_TIMEOUT} s")
                    raise DesktopError(f"openbox {state}:\n{session.log_tail('openbox')}")
        finally:
            os.close(reader)
            os.close(holder)

    def process(self):
        """openbox's process."""
        return self.session.helper("openbox")
