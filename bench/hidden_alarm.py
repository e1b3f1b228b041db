"""Alarm latency of a countdown hidden in the tray, with nothing reading its labels: from the
start of the end second to the notice mapped, the program sleeping on its wall-clock timer
until then.

Real minutes, as the program's timer is the kernel's: programs side by side, each starting a
one-minute countdown from its tray menu, a second or so apart. A program read its clock for the
end between the menu key going out and the menu's unmap; a Start whose two fall into different
seconds is taken back and made again, so that the end second is known.
"""

import contextlib
import math
import time

from figures import summary
from programs import PROGRAM, launched
from steepora_e2e.steepora import NOTICE_TITLE, Steepora

MINUTE = 60
ATTEMPTS = 5


def _start_in_one_second(program):
    """Starts a one-minute countdown; returns the real start of its end second."""
    for _ in range(ATTEMPTS):
        sent, closed = program.choose_from_tray_menu("Start")
        if math.floor(sent) == math.floor(closed):
            return math.floor(sent) + MINUTE
        program.choose_from_tray_menu("Stop")
    raise RuntimeError(f"no Start read inside one second in {ATTEMPTS} attempts")


def measure(desktop, binary, alarms, settle, env):
    with contextlib.ExitStack() as stack:
        runs = [stack.enter_context(launched(desktop, binary, f"{PROGRAM}-hidden-{index}", env,
                                             kind=Steepora))
                for index in range(alarms)]
        for run in runs:
            run.program.wait_until_in_tray(run.mark)
        time.sleep(max(0.0, max(run.started for run in runs) + settle - time.monotonic()))
        mark = desktop.display.events.mark()
        ends = [_start_in_one_second(run.program) for run in runs]
        latencies = []
        for run, end in zip(runs, ends):
            notice = desktop.display.wait_until_shown(NOTICE_TITLE, run.pid, since=mark,
                                                      timeout=end + 30 - time.time())
            latencies.append((notice.server_time - end) * 1000)
        return {"notice_ms": summary(latencies), "alarms": latencies}
