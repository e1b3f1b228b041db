#!/usr/bin/python3
"""Measures the program (S) beside a bare Qt reference (R) and KTeaTime (K), prints figures.

    PYTHONPATH=tests/e2e /usr/bin/python3 bench/run.py [--quick] [--only NAME,...] [--json FILE]

Builds steepora, its sound module, steepora_reference and bench_countdowns in build-bench/
first (unless --no-build), then runs them on private virtual desktops of the end-to-end tests.
It prints a Markdown table (each figure of S, R and K with the ratios S/R and S/K) and asserts
nothing: the machine is shared, and the figures are what they are.
"""

import argparse
import os
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

import alarm  # noqa: E402  (bench/ is the script's folder, on the path)
import clocklag  # noqa: E402
import countdowns  # noqa: E402
import hidden_alarm  # noqa: E402
import idle  # noqa: E402
import startup  # noqa: E402
from figures import Row, median, table, write_json  # noqa: E402
from programs import (KTEATIME, KTEATIME_BINARY, PROGRAM, REFERENCE,  # noqa: E402
                      WITHOUT_ACCESSIBILITY)
from steepora_e2e.desktop import Desktop  # noqa: E402  (tests/e2e on PYTHONPATH)
from xevents import WindowWatcher  # noqa: E402

MEASUREMENTS = ("startup", "memory", "idle", "counting", "hidden-alarm", "lag", "alarm",
                "countdowns")
# What the program must reach; ratios are S/R and S/K, each from the same run. It is to sleep
# in the tray, idle and counting hidden alike.
SLEEP_WAKEUPS_TARGET, SLEEP_CPU_TARGET = "≤ 2 /min", "≤ 1 ms/min"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="short runs (a smoke test of a minute or two)")
    parser.add_argument("--only", action="append", default=[],
                        help=f"measure only these (comma-separated): {', '.join(MEASUREMENTS)}")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--no-build", action="store_true", help="use the binaries as they are")
    parser.add_argument("--no-kteatime", action="store_true",
                        help="leave KTeaTime out even where it is installed")
    parser.add_argument("--before", metavar="BINARY",
                        help="an earlier build of the program, counting beside it in the same run")
    parser.add_argument("--launches", type=int, help="launches per program for start-up")
    parser.add_argument("--alarms", type=int, help="alarms to time")
    args = parser.parse_args()
    chosen = [name for option in args.only for name in option.split(",") if name]
    unknown = sorted(set(chosen) - set(MEASUREMENTS))
    if unknown:
        parser.error(f"unknown measurement {', '.join(unknown)}; known: {', '.join(MEASUREMENTS)}")
    args.chosen = [name for name in MEASUREMENTS if not chosen or name in chosen]
    quick = args.quick
    args.launches = args.launches or (3 if quick else 20)
    args.alarms = args.alarms or (2 if quick else 5)
    args.settle = 3.0 if quick else 10.0      # idle in the tray before the memory is read
    args.window = 10.0 if quick else 60.0     # CPU time and wake-ups are counted over this
    args.cleanup = 3.0 if quick else 35.0     # from a paint until Qt's clean-up of it is over
    args.listen = 10.0 if quick else 60.0     # clock label changes are timed over this
    return args


def build(build_dir):
    targets = ["steepora", "steepora-sound", "steepora_reference", "bench_countdowns"]
    # The benchmarks are built only with STEEPORA_BENCH (as the "bench" preset does); the options
    # are given every time, so that a build folder configured without them gets them.
    steps = [["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
              "-DSTEEPORA_BENCH=ON", "-DBUILD_TESTING=OFF"],
             ["cmake", "--build", build_dir, f"-j{min(len(os.sched_getaffinity(0)), 8)}",
              "--target", *targets]]
    for step in steps:
        print("bench:", " ".join(step), flush=True)
        result = subprocess.run(step, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"bench: the build failed:\n{(result.stdout + result.stderr)[-4000:]}")


def binaries(build_dir, with_kteatime):
    paths = {PROGRAM: os.path.join(build_dir, "bin", "steepora"),
             REFERENCE: os.path.join(build_dir, "bin", "steepora_reference"),
             "countdowns": os.path.join(build_dir, "bin", "bench_countdowns")}
    for path in paths.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"bench: {path} is missing; build it, or leave out --no-build")
    if with_kteatime and os.access(KTEATIME_BINARY, os.X_OK):
        paths[KTEATIME] = KTEATIME_BINARY
    return paths


def load():
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


def _mib(kib):
    return kib / 1024


def _threads(by_thread):
    """"main 1, QXcbEventQueue 0" of the wake-ups per minute by thread, busiest first."""
    ordered = sorted(by_thread.items(), key=lambda item: -item[1]["wakeups_per_minute"])
    return ", ".join(f"{name} {figures['wakeups_per_minute']:g}" for name, figures in ordered)


class Bench:
    def __init__(self, args, paths):
        self.args = args
        self.paths = paths
        self.programs = {name: paths[name] for name in (PROGRAM, REFERENCE, KTEATIME)
                         if name in paths}
        self.rows = []
        self.details = {}
        self.failures = []

    def wanted(self, *names):
        return any(name in self.args.chosen for name in names)

    def attempt(self, name, measure):
        print(f"bench: measuring {name} ...", flush=True)
        begun = time.monotonic()
        try:
            measure()
        except Exception as error:  # report it and go on with the other figures
            self.failures.append(f"{name}: {type(error).__name__}: {error}")
            traceback.print_exc()
        print(f"bench: {name} took {time.monotonic() - begun:.0f} s", flush=True)

    def row(self, figure, unit, values, target=None, note=""):
        self.rows.append(Row(figure, unit, values, target, note))

    # -- on a desktop without the accessibility bus ------------------------------------------

    def quiet_desktop(self):
        if not self.wanted("startup", "memory", "idle", "counting", "hidden-alarm"):
            return
        with Desktop(accessibility=False) as desktop:
            watcher = WindowWatcher(desktop.display.name)
            try:
                if self.wanted("startup"):
                    self.attempt("startup", lambda: self.startup(desktop, watcher))
                if self.wanted("memory", "idle"):
                    self.attempt("memory and idle cost", lambda: self.idle(desktop))
                if self.wanted("counting"):
                    self.attempt("cost counting", lambda: self.counting(desktop))
                if self.wanted("hidden-alarm"):
                    self.attempt("hidden alarm", lambda: self.hidden_alarm(desktop))
            finally:
                watcher.close()

    def startup(self, desktop, watcher):
        times = startup.measure(desktop, watcher, self.programs, self.args.launches,
                                WITHOUT_ACCESSIBILITY, tray_only={KTEATIME})
        self.details["startup"] = times
        launches = len(times[PROGRAM]["tray_ms"])
        for key, what, target in (
                ("tray_ms", "launch → tray icon shown", "≤ 1.15× R, ≤ 0.6× K"),
                ("window_ms", "launch → main window viewable", "≤ 1.25× R"),
                ("paint_ms", "launch → first complete paint of the main window", None)):
            medians = {name: median(figures[key]) for name, figures in times.items()
                       if key in figures}
            ranges = ", ".join(f"{name} {min(figures[key]):.1f}–{max(figures[key]):.1f}"
                               for name, figures in times.items() if key in figures)
            self.row(f"{what}, median", "ms", medians, target,
                     f"{launches} launches each, alternating, after one each not counted; "
                     f"range {ranges} ms" + ("; KTeaTime shows no window at start"
                                             if key != "tray_ms" and KTEATIME in times else ""))

    def idle(self, desktop):
        args = self.args
        window = args.window if self.wanted("idle") else 0.0
        results = idle.side_by_side(desktop, self.programs, args.settle, window,
                                    WITHOUT_ACCESSIBILITY)
        self.details["idle"] = results
        for key, when in (("memory_kib", f"after {args.settle:g} s idle in the tray"),
                          ("memory_kib_after_menu", "after the tray menu opened once")):
            for part, target in (("VmRSS", "≤ 1.05× R, ≤ 0.75× K"), ("RssAnon", "≤ 1.10× R")):
                self.row(f"{'RSS' if part == 'VmRSS' else 'RssAnon'} {when}", "MiB",
                         {name: _mib(figures[key][part]) for name, figures in results.items()},
                         target if key == "memory_kib" else None,
                         "side by side; threads: " + ", ".join(
                             f"{name} {figures['threads']}" for name, figures in results.items())
                         if key == "memory_kib" and part == "VmRSS" else "")
        if not window:
            return
        self._cost_rows("idle in the tray, the minute after its menu opened",
                        {name: figures["after_menu"] for name, figures in results.items()},
                        None, None)
        self._cost_rows("idle in the tray, the minute after that",
                        {name: figures["idle"] for name, figures in results.items()},
                        SLEEP_WAKEUPS_TARGET, SLEEP_CPU_TARGET)
        after = idle.program_after_use(desktop, self.paths[PROGRAM], args.settle, window,
                                       args.cleanup, WITHOUT_ACCESSIBILITY)
        self.details["idle_after_use"] = after
        since = f"from {args.cleanup:g} s after"
        self._cost_rows(f"idle in the tray, {since} a countdown ran",
                        {PROGRAM: after["after_countdown"]}, SLEEP_WAKEUPS_TARGET,
                        SLEEP_CPU_TARGET)
        self._cost_rows(f"idle in the tray, {since} a sound played",
                        {PROGRAM: after["after_sound"]}, SLEEP_WAKEUPS_TARGET, SLEEP_CPU_TARGET)

    def counting(self, desktop):
        args = self.args
        spent = idle.counting_side_by_side(desktop, self.paths[PROGRAM],
                                           self.paths.get(KTEATIME), args.settle, args.window,
                                           WITHOUT_ACCESSIBILITY, args.before)
        self.details["counting"] = spent
        before = spent.pop(idle.BEFORE, None)
        note = ("" if before is None else
                f"; --before, counting beside them in the same run: "
                f"{before['wakeups_per_minute']:.0f} wake-ups and "
                f"{before['cpu_ms_per_minute']:.1f} ms a minute")
        self._cost_rows("counting 15 minutes, hidden", spent, SLEEP_WAKEUPS_TARGET,
                        SLEEP_CPU_TARGET, note)

    def hidden_alarm(self, desktop):
        results = hidden_alarm.measure(desktop, self.paths[PROGRAM], self.args.alarms,
                                       self.args.settle, WITHOUT_ACCESSIBILITY)
        self.details["hidden_alarm"] = results
        notice = results["notice_ms"]
        self.row("alarm counted hidden: end second → notice viewable, median / maximum", "ms",
                 {PROGRAM: f"{notice['median']:.1f} / {notice['max']:.1f} ms"}, "≤ 15 ms",
                 f"{notice['n']} real one-minute countdowns side by side, started from the tray "
                 "menu, without the accessibility bus: the program sleeps on its wall-clock "
                 "timer until the end second")

    def _cost_rows(self, when, spent, wakeups_target, cpu_target, note=""):
        seconds = next(iter(spent.values()))["seconds"]
        self.row(f"wake-ups per minute {when}, all threads", "/min",
                 {name: figures["wakeups_per_minute"] for name, figures in spent.items()},
                 wakeups_target,
                 f"context switches over {seconds:g} s, by thread: " + "; ".join(
                     f"{name}: {_threads(figures['by_thread'])}"
                     for name, figures in spent.items())
                 + "".join(f"; {figures['threads_ended']} thread(s) of {name} ended meanwhile, "
                           "counted as one wake-up each"
                           for name, figures in spent.items() if figures["threads_ended"]))
        self.row(f"CPU time per minute {when}, all threads", "ms",
                 {name: figures["cpu_ms_per_minute"] for name, figures in spent.items()},
                 cpu_target, "time on a CPU, /proc/PID/task/*/schedstat" + note)

    # -- on a desktop with the accessibility bus ---------------------------------------------

    def accessible_desktop(self):
        if not self.wanted("lag", "alarm"):
            return
        with Desktop() as desktop:
            watcher = WindowWatcher(desktop.display.name)
            try:
                if self.wanted("lag"):
                    self.attempt("clock lag", lambda: self.lag(desktop))
                if self.wanted("alarm"):
                    self.attempt("alarm latency", lambda: self.alarm(desktop, watcher))
            finally:
                watcher.close()

    def lag(self, desktop):
        programs = {name: self.paths[name] for name in (PROGRAM, REFERENCE)}
        results = clocklag.measure(desktop, programs, self.args.listen, None)
        self.details["lag"] = results
        lags = {name: figures["lag_ms"] for name, figures in results.items()}
        trips = {name: figures["round_trip_ms"] for name, figures in results.items()}
        self.row("clock label lag after the second began, median", "ms",
                 {name: lag["median"] for name, lag in lags.items()}, None,
                 f"{lags[PROGRAM]['n']} / {lags[REFERENCE]['n']} name changes over "
                 f"{self.args.listen:g} s, received over AT-SPI (with fewer than 100, the 99th "
                 "percentile is the maximum); the reference's plain timer has no phase, so its "
                 "lag is anywhere in 0–500 ms; KTeaTime shows no clock")
        self.row("clock label lag, 99th percentile", "ms",
                 {name: lag["p99"] for name, lag in lags.items()}, "< 20 ms")
        self.row("AT-SPI round trip of a name read, median", "ms",
                 {name: trip["median"] for name, trip in trips.items()}, None,
                 "the lag includes one AT-SPI delivery, about half such a round trip")

    def alarm(self, desktop, watcher):
        results = alarm.measure(desktop, watcher, self.paths[PROGRAM], self.args.alarms, None)
        self.details["alarm"] = results
        notice, sound = results["notice_ms"], results["sound_ms"]
        earliest = results["sound_earliest_ms"]
        offsets = ", ".join(f"{offset:+d}" for offset in results["offsets_s"])
        self.row("alarm: end second → notice viewable, median / maximum", "ms",
                 {PROGRAM: f"{notice['median']:.1f} / {notice['max']:.1f} ms"},
                 "≤ 30 / 50 ms",
                 f"{notice['n']} one-minute countdowns under libfaketime, the clock stepped "
                 f"{results['step_s']} s forward after each Start; the clock label showed "
                 f"{results['offset_at_start_s']:+d} s at first, then {offsets} s against the "
                 "real clock")
        if not results["sound_chosen"]:
            self.row("alarm: end second → sound at the sink", "ms", {}, None,
                     "\"Mit Akustik (*.wav)\" could not be chosen")
            return
        heard = "" if sound["n"] == notice["n"] else \
            f"; only {sound['n']} of {notice['n']} alarms were heard"
        self.row("alarm: end second → sound at the sink, median / maximum", "ms",
                 {PROGRAM: f"{sound['median']:.1f} / {sound['max']:.1f} ms"}, None,
                 "the arrival of the first chunk of the null sink's monitor (parec, 20 ms "
                 "latency) that holds sound: the sound had reached the sink by then. The chunk "
                 "before it, still silent, came "
                 f"{earliest['median']:+.1f} ms (median) after the end second{heard}")

    # -- in-process ----------------------------------------------------------------------------

    def countdowns(self):
        figures = countdowns.measure(self.paths["countdowns"])
        self.details["countdowns"] = figures
        self.row("RSS in-process: before / after 100 / after 1,000 countdowns", "MiB",
                 {PROGRAM: " / ".join(f"{_mib(figures[key]):.1f}" for key in (
                     "rss_kib_before", "rss_kib_after_100", "rss_kib_after_1000")) + " MiB"},
                 None, "offscreen, injected clock (bench_countdowns)")

    def run(self):
        started = time.time()
        self.details["machine"] = {"cpus": len(os.sched_getaffinity(0)),
                                   "load_before": load(),
                                   "started": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}
        self.quiet_desktop()
        self.accessible_desktop()
        if self.wanted("countdowns"):
            self.attempt("countdowns", self.countdowns)
        self.details["machine"].update(load_after=load(), seconds=round(time.time() - started))
        self.details["failures"] = self.failures


def main():
    args = parse_arguments()
    if not args.no_build:
        build(args.build_dir)
    bench = Bench(args, binaries(args.build_dir, not args.no_kteatime))
    bench.run()
    machine = bench.details["machine"]
    print()
    print(f"Steepora benchmark, {machine['started']}, {machine['seconds']} s on "
          f"{machine['cpus']} CPUs (this process's affinity), load average "
          f"{machine['load_before']} before and {machine['load_after']} after. S: the program, "
          "R: the reference (bare Qt 6 with the two design fonts), K: KTeaTime"
          + ("" if KTEATIME in bench.paths else " (not installed: not measured)")
          + ". The machine may be shared: take single figures as rough, the ratios measured in "
          "the same run as the guide.")
    print()
    print(table(bench.rows))
    for failure in bench.failures:
        print(f"FAILED {failure}")
    if args.json:
        write_json(args.json, bench.rows, bench.details)
        print(f"\nbench: figures written to {args.json}")
    return 1 if bench.failures else 0


if __name__ == "__main__":
    sys.exit(main())
