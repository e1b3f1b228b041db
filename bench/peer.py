"""Programs measured beside Steepora, side by side (the references, and KDE's KTeaTime, a peer
doing the same job): memory after a while idle, after the tray menu was opened once, and CPU
time over a window, idle and (Steepora and KTeaTime) counting."""

import contextlib
import time

import idle
import procfs
from launch import launched

TIMEOUT = 15.0


def pss_kib(pid):
    """Proportional set size: each shared page counted in part, by its number of users."""
    with open(f"/proc/{pid}/smaps_rollup") as file:
        for line in file:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return None


def memory_and_cpu(desktop, programs, settle, window, env):
    """programs: {name: binary}, run side by side. Returns {name: figures}."""
    results = {name: {} for name in programs}
    with contextlib.ExitStack() as stack:
        running = {name: stack.enter_context(launched(desktop, binary, name, env))
                   for name, binary in programs.items()}
        for program in running.values():
            desktop.find_tray_icon(program.pid, timeout=TIMEOUT)
        time.sleep(max(0.0, min(p.started for p in running.values()) + settle - time.monotonic()))
        for name, program in running.items():
            results[name]["rss_kib"] = procfs.resident_kib(program.pid)["VmRSS"]
            results[name]["pss_kib"] = pss_kib(program.pid)
        for name, program in running.items():
            desktop.click(*desktop.window_centre(desktop.find_tray_icon(program.pid)), button=3)
            time.sleep(0.8)  # the menu opens and draws
            desktop.run(["xdotool", "key", "Escape"])
            time.sleep(0.6)
            results[name]["rss_kib_after_menu"] = procfs.resident_kib(program.pid)["VmRSS"]
            results[name]["pss_kib_after_menu"] = pss_kib(program.pid)
        if window:
            before = {name: procfs.usage(p.pid) for name, p in running.items()}
            time.sleep(window)
            for name, program in running.items():
                spent = procfs.usage(program.pid).since(before[name])
                results[name]["cpu_ms"] = round(spent.runtime_seconds * 1000, 1)
    return results


def cpu_while_counting(desktop, program, kteatime, settle, window, env):
    """Steepora and KTeaTime side by side, each counting down 15 minutes (Steepora from its tray
    menu, KTeaTime with its own --time option): CPU time over the window, in ms."""
    with contextlib.ExitStack() as stack:
        ours = stack.enter_context(launched(desktop, program, "program", env))
        peer = stack.enter_context(launched(desktop, kteatime, "kteatime", env,
                                            args=("--time", "900")))
        for launch in (ours, peer):
            desktop.find_tray_icon(launch.pid, timeout=TIMEOUT)
        # Settled first, as a person would start it: once the start window has gone.
        time.sleep(max(0.0, peer.started + settle - time.monotonic()))
        idle.start_counting(desktop, ours.pid)
        before = {launch: procfs.usage(launch.pid) for launch in (ours, peer)}
        time.sleep(window)
        spent = {launch: procfs.usage(launch.pid).since(before[launch]) for launch in (ours, peer)}
        idle.check_still_counting(desktop, ours.pid)
        if peer.popen.poll() is not None:
            raise RuntimeError(f"KTeaTime ended while it counted:\n{peer.log()}")
    return {"program": round(spent[ours].runtime_seconds * 1000, 1),
            "kteatime": round(spent[peer].runtime_seconds * 1000, 1)}
