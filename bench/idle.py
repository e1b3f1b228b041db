"""Resident memory idle in the tray, and CPU time and wake-ups idle and counting.

The programs run side by side: their memory after a while idle and after the tray menu was
opened once, then their CPU time and context switches over a window idle. Then the program
alone, idle again after a countdown has run, and after a sound was played; and the program and
KTeaTime, each counting down 15 minutes.
"""

import contextlib
import time

import procfs
from programs import KTEATIME, PROGRAM, launched
from steepora_e2e.cups import cup_colours, is_green_cup
from steepora_e2e.processes import mapped_files
from steepora_e2e.sound import tone
from steepora_e2e.steepora import Steepora

TIMEOUT = 15.0
MEMORY = ("VmRSS", "RssAnon")
BEFORE = "before"  # an earlier build of the program


def _resident(pid):
    reading = procfs.resident_kib(pid)
    return {name: reading[name] for name in MEMORY}


def _cost(running, seconds):
    """{name: figures} of the running programs over the next seconds."""
    before = {name: procfs.usage(run.pid) for name, run in running.items()}
    time.sleep(seconds)
    return {name: _summarise(procfs.usage(run.pid).since(before[name]), seconds)
            for name, run in running.items()}


def side_by_side(desktop, programs, settle, window, env):
    """programs: {name: binary}, run side by side. Memory after settle seconds and after the
    tray menu was opened once; CPU time and wake-ups over window seconds idle right after that
    ("after_menu", Qt's clean-up after a paint in it), and over the next window seconds
    ("idle")."""
    results = {name: {} for name in programs}
    with contextlib.ExitStack() as stack:
        running = {name: stack.enter_context(launched(desktop, binary, name, env))
                   for name, binary in programs.items()}
        for run in running.values():
            desktop.tray.find_icon(run.pid, timeout=TIMEOUT)
        time.sleep(max(0.0, max(r.started for r in running.values()) + settle - time.monotonic()))
        for name, run in running.items():
            results[name]["memory_kib"] = _resident(run.pid)
            results[name]["threads"] = len(procfs.usage(run.pid).threads)
        for name, run in running.items():
            icon = desktop.tray.find_icon(run.pid)
            desktop.display.click(*desktop.display.window_centre(icon), button=3)
            time.sleep(0.8)  # the menu opens and draws
            desktop.run(["xdotool", "key", "Escape"])
            time.sleep(0.6)
            results[name]["memory_kib_after_menu"] = _resident(run.pid)
        if window:
            for key in ("after_menu", "idle"):
                for name, spent in _cost(running, window).items():
                    results[name][key] = spent
    return results


def program_after_use(desktop, binary, settle, window, cleanup, env):
    """The program alone: idle after a countdown was started and stopped from the tray menu,
    and after a sound was played by "Play" (the window shown by "Options", then closed), each
    from cleanup seconds after the last paint on (Qt trims its caches 30 s after one)."""
    results = {}
    with launched(desktop, binary, PROGRAM, env, files={"sound.wav": tone(0.3, 880)},
                  kind=Steepora) as run:
        program = run.program
        program.wait_until_in_tray(run.mark)
        time.sleep(max(0.0, run.started + settle - time.monotonic()))
        start_counting(program)
        program.choose_from_tray_menu("Stop")
        program.wait_for_cup("red", timeout=TIMEOUT)  # the countdown stopped
        time.sleep(cleanup)
        results["after_countdown"] = _cost({PROGRAM: run}, window)[PROGRAM]
        program.show_main_window()
        time.sleep(0.5)  # a press on a window just mapped may go to the window manager
        program.click_play()
        time.sleep(1.0)  # the 0.3 s tone plays
        if not any("libpulse" in path for path in mapped_files(program.pid)):
            raise RuntimeError("'Play' loaded no sound engine")
        program.close_main_window()
        time.sleep(cleanup)
        results["after_sound"] = _cost({PROGRAM: run}, window)[PROGRAM]
    return results


def counting_side_by_side(desktop, program, kteatime, settle, window, env, before=None):
    """The program and KTeaTime side by side, each counting down 15 minutes (the program from
    its tray menu, KTeaTime with its own --time option): CPU time and wake-ups over the window.
    Without kteatime, the program alone; with before (an earlier build), that one too."""
    with contextlib.ExitStack() as stack:
        running = {PROGRAM: stack.enter_context(launched(desktop, program, PROGRAM, env,
                                                         kind=Steepora))}
        if before:
            running[BEFORE] = stack.enter_context(launched(desktop, before, BEFORE, env,
                                                           kind=Steepora))
        if kteatime:
            running[KTEATIME] = stack.enter_context(
                launched(desktop, kteatime, KTEATIME, env, args=("--time", "900")))
        ours = [name for name in (PROGRAM, BEFORE) if name in running]
        for name, run in running.items():
            if name in ours:
                run.program.wait_until_in_tray(run.mark)
            else:
                desktop.tray.find_icon(run.pid, timeout=TIMEOUT)
        # Settled first, as a person would start it: once the start window has gone.
        time.sleep(max(0.0, max(r.started for r in running.values()) + settle - time.monotonic()))
        for name in ours:
            start_counting(running[name].program)
        time.sleep(0.6)  # the menu's close and the cup's repaint, before the cost is counted
        spent = _cost(running, window)
        for name in ours:
            check_still_counting(running[name].program)
        if KTEATIME in running and running[KTEATIME].ended():
            raise RuntimeError(f"KTeaTime ended while it counted:\n{running[KTEATIME].log()}")
    return spent


def start_counting(program):
    """Starts a 15-minute countdown of the program (a Steepora) from its tray menu."""
    program.choose_from_tray_menu("15 Min")
    program.choose_from_tray_menu("Start")
    program.wait_for_cup("green", timeout=TIMEOUT)


def check_still_counting(program):
    if not is_green_cup(cup_colours(program.tray_icon_picture())):
        raise RuntimeError("the countdown ended while its cost was measured")


def _summarise(spent, seconds):
    per_minute = 60.0 / seconds
    return {"seconds": seconds,
            "cpu_ms_per_minute": spent.runtime_seconds * 1000 * per_minute,
            "ticks_ms_per_minute": spent.cpu_seconds * 1000 * per_minute,
            "wakeups_per_minute": spent.switches * per_minute,
            "main_thread_wakeups_per_minute": spent.main_switches * per_minute,
            "by_thread": {name: {"wakeups_per_minute": round(count * per_minute, 1),
                                 "cpu_ms_per_minute": round(ms * per_minute, 3)}
                          for name, (count, ms) in spent.by_thread.items()},
            "threads_ended": spent.threads_ended}
