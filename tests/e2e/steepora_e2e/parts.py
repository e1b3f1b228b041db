"""A test desktop composed of parts: each part an object that takes the parts it needs in its
constructor, started after them and stopped before them.

    session = Session()
    bus = SessionBus(session)
    display = Display(session)
    desktop = ComposedDesktop(session, [bus, display, Openbox(session, display)])
"""

import signal
import contextlib

from . import processes
from .waiting import witness


class Part:
    """A piece of a desktop: a server it runs, or a connection of this process to one.

    needs: the parts that must have started before this one starts. start() brings the piece
    up; close() lets go of what this process holds of it (connections, threads), at the
    desktop's end: the servers themselves are stopped by the Session after every part closed,
    in the reverse order of their start. program_env() gives the variables a program started
    on the desktop needs for this part (None removes one); last_events() what the part saw
    last, for the messages of waits that time out (None: nothing to tell).
    """

    def __init__(self, *needs):
        self.needs = tuple(need for need in needs if need is not None)

    def start(self):
        pass

    def close(self):
        pass

    def program_env(self):
        return {}

    def last_events(self):
        return None


def in_start_order(parts):
    """The parts in the order given, each moved after the parts it needs."""
    ordered = []

    def place(part, chain):
        if part in ordered:
            return
        if part in chain:
            raise ValueError(f"parts that need each other: {[*chain, part]}")
        for need in part.needs:
            if need not in parts:
                raise ValueError(f"{type(part).__name__} needs {type(need).__name__}, which "
                                 "the desktop does not start")
            place(need, (*chain, part))
        ordered.append(part)

    for part in parts:
        place(part, ())
    return ordered


class ComposedDesktop:
    """A Session and the parts started on it; use it as a context manager. The parts start in
    the order of their needs and close in the reverse order, whether the test passed, failed
    or raised; then the Session stops the programs and the servers (the last started first)
    and removes its folder.

    The desktop's own steps are those of its folder and processes (path, env, run,
    start_program, start_helper, stop_helper, fake_command, fake_clock, artifact_path);
    everything else is a part's.
    """

    def __init__(self, session, parts):
        self.session = session
        self.parts = in_start_order([part for part in parts if part is not None])
        self._started = []
        self._witness = None
        self._saved_sigterm = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _start(self):
        self._catch_sigterm()
        processes.reap_orphans()
        self._witness = witness(self.last_events)
        self._witness.__enter__()
        self.session.open()
        for part in self.parts:
            part.start()
            self._started.append(part)

    def _stop(self):
        if self._witness is not None:
            self._witness.__exit__(None, None, None)
            self._witness = None
        for part in reversed(self._started):
            part.close()
        self._started.clear()
        self.session.close()
        if self._saved_sigterm is not None:
            signal.signal(signal.SIGTERM, self._saved_sigterm)
            self._saved_sigterm = None

    def _catch_sigterm(self):
        # A test stopped with SIGTERM still runs its clean-up.
        def stop(signum, frame):
            raise SystemExit(f"stopped by signal {signum}")

        with contextlib.suppress(ValueError):  # only possible in the main thread
            self._saved_sigterm = signal.signal(signal.SIGTERM, stop)

    def last_events(self):
        """What the desktop's parts saw last, as the messages of waits that time out tell it."""
        return "\n".join(told for told in (part.last_events() for part in self._started) if told)

    # -- the folder and the processes ------------------------------------------------------

    @property
    def env(self):
        """The environment of the helpers started on the desktop."""
        return self.session.env

    def path(self, *parts):
        return self.session.path(*parts)

    def run(self, argv, **options):
        return self.session.run(argv, **options)

    def program_env(self, env=None):
        """The environment of a program started on the desktop: the helpers' with each part's
        variables and env's (the value None removes a variable)."""
        wanted = {}
        for part in self.parts:
            wanted.update(part.program_env())
        wanted.update(env or {})
        return self.session.program_env(wanted)

    def start_program(self, cwd=None, env=None, args=(), binary=None, kind=processes.Program):
        """Starts the program under test (see Session.start_program) with program_env(env)."""
        return self.session.start_program(self, cwd, self.program_env(env), args, binary, kind)

    def start_helper(self, name, argv, env=None):
        return self.session.start_helper(name, argv, env)

    def stop_helper(self, process):
        self.session.stop_helper(process)

    def fake_command(self, name):
        return self.session.fake_command(name)

    def fake_clock(self):
        return self.session.fake_clock()

    def artifact_path(self, name):
        return self.session.artifact_path(name)
