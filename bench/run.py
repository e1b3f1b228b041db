#!/usr/bin/python3
"""Measures the real program and a bare Qt reference program side by side and prints figures.

    PYTHONPATH=tests/e2e /usr/bin/python3 bench/run.py [--quick] [--only NAME,...] [--json FILE]

Builds steepora, steepora_reference and bench_countdowns in build-bench/ first (unless
--no-build), then runs them on private virtual desktops of the end-to-end tests. It prints
a table and asserts nothing: the machine is shared, and the figures are what they are.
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
import idle  # noqa: E402
import peer  # noqa: E402
import startup  # noqa: E402
from figures import Row, median, table, write_json  # noqa: E402
from steepora_e2e.desktop import Desktop  # noqa: E402  (tests/e2e on PYTHONPATH)
from xmaps import MapWatcher  # noqa: E402

MEASUREMENTS = ("startup", "memory", "idle", "counting", "peers", "lag", "alarm", "countdowns")
PROGRAM, REFERENCE = "program", "reference"
# The fair floor (the reference with the two design fonts) and the peer, when installed.
FONTS, KTEATIME = "fonts reference", "kteatime"
KTEATIME_BINARY = "/usr/bin/kteatime"
# Without an accessibility bus, as a program usually runs: nothing asks for its widgets.
WITHOUT_ACCESSIBILITY = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": None, "QT_ACCESSIBILITY": None}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="short runs (a smoke test of a minute or so)")
    parser.add_argument("--only", action="append", default=[],
                        help=f"measure only these (comma-separated): {', '.join(MEASUREMENTS)}")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--no-build", action="store_true", help="use the binaries as they are")
    parser.add_argument("--launches", type=int, help="launches per program for start-up")
    parser.add_argument("--alarms", type=int, help="alarms to time")
    args = parser.parse_args()
    chosen = [name for option in args.only for name in option.split(",") if name]
    unknown = sorted(set(chosen) - set(MEASUREMENTS))
    if unknown:
        parser.error(f"unknown measurement {', '.join(unknown)}; known: {', '.join(MEASUREMENTS)}")
    args.chosen = [name for name in MEASUREMENTS if not chosen or name in chosen]
    quick = args.quick
    args.launches = args.launches or (3 if quick else 10)
    args.alarms = args.alarms or (2 if quick else 5)
    args.settle = 3.0 if quick else 10.0      # idle in the tray before the memory is read
    args.window = 10.0 if quick else 60.0     # CPU time and wake-ups are counted over this
    args.listen = 10.0 if quick else 60.0     # clock label changes are timed over this
    return args


def build(build_dir):
    targets = ["steepora", "steepora_reference", "steepora_reference_fonts", "bench_countdowns"]
    # The benchmarks are built only with STEEPORA_BENCH (as the "bench" preset does); the options
    # are given every time, so that a build folder configured without them gets them.
    steps = [["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
              "-DSTEEPORA_BENCH=ON", "-DBUILD_TESTING=OFF"],
             ["cmake", "--build", build_dir, f"-j{min(os.cpu_count() or 2, 8)}",
              "--target", *targets]]
    for step in steps:
        print("bench:", " ".join(step), flush=True)
        result = subprocess.run(step, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"bench: the build failed:\n{(result.stdout + result.stderr)[-4000:]}")


def binaries(build_dir):
    paths = {PROGRAM: os.path.join(build_dir, "bin", "steepora"),
             REFERENCE: os.path.join(build_dir, "bin", "steepora_reference"),
             FONTS: os.path.join(build_dir, "bin", "steepora_reference_fonts"),
             "countdowns": os.path.join(build_dir, "bin", "bench_countdowns")}
    for path in paths.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"bench: {path} is missing; build it, or leave out --no-build")
    return paths


def load():
    with open("/proc/loadavg") as file:
        return file.read().split()[0]


class Bench:
    def __init__(self, args, paths):
        self.args = args
        self.paths = paths
        self.programs = {PROGRAM: paths[PROGRAM], REFERENCE: paths[REFERENCE]}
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

    # -- on a desktop without the accessibility bus ------------------------------------------

    def quiet_desktop(self):
        if not self.wanted("startup", "memory", "idle", "counting", "peers"):
            return
        with Desktop(accessibility=False) as desktop:
            watcher = MapWatcher(desktop.display)
            try:
                if self.wanted("startup"):
                    self.attempt("startup", lambda: self.startup(desktop, watcher))
                if self.wanted("memory", "idle", "counting"):
                    self.attempt("memory and idle cost", lambda: self.idle(desktop))
                if self.wanted("peers"):
                    self.attempt("the fonts reference and the peer",
                                 lambda: self.peers(desktop, watcher))
            finally:
                watcher.close()

    def startup(self, desktop, watcher):
        times = startup.measure(desktop, watcher, self.programs, self.args.launches,
                                WITHOUT_ACCESSIBILITY)
        self.details["startup"] = times
        for key, what in (("window_ms", "start-up: launch to main window mapped"),
                          ("tray_ms", "start-up: launch to tray icon shown")):
            program, reference = times[PROGRAM][key], times[REFERENCE][key]
            self.rows.append(Row(f"{what}, median", "ms", median(program), median(reference),
                                 "<= 1.25x", f"{len(program)} launches each, after one not "
                                             "counted, alternating"))
            self.rows.append(Row("  range (min-max)", "ms", _range(program), _range(reference)))

    def peers(self, desktop, watcher):
        """The program beside the fonts reference and KTeaTime: launch to tray icon and to main
        window (all alternating; KTeaTime shows no window at start), memory idle and after the
        menu was opened once, CPU time idle."""
        programs = {PROGRAM: self.paths[PROGRAM], REFERENCE: self.paths[REFERENCE],
                    FONTS: self.paths[FONTS]}
        if os.access(KTEATIME_BINARY, os.X_OK):
            programs[KTEATIME] = KTEATIME_BINARY
        args = self.args
        launches = startup.measure(desktop, watcher, programs, args.launches,
                                   WITHOUT_ACCESSIBILITY, tray_only={KTEATIME})
        side_by_side = peer.memory_and_cpu(desktop, programs, args.settle, args.window,
                                           WITHOUT_ACCESSIBILITY)
        counting = None
        if KTEATIME in programs and args.window:
            counting = peer.cpu_while_counting(desktop, programs[PROGRAM], KTEATIME_BINARY,
                                               args.settle, args.window, WITHOUT_ACCESSIBILITY)
        self.details["peers"] = {"launches": launches, "side_by_side": side_by_side,
                                 "counting": counting}
        targets = {FONTS: {"tray_ms": "<= 1.15x", "window_ms": "<= 1.25x", "rss": "<= 1.1x"},
                   KTEATIME: {"tray_ms": "<= 0.6x", "rss": "<= 0.75x"}}
        ours = launches[PROGRAM]
        for other in [name for name in programs if name != PROGRAM]:
            target = targets.get(other, {})
            for key, what in (("tray_ms", "launch to tray icon"),
                              ("window_ms", "launch to main window")):
                if key in launches[other]:
                    self.rows.append(Row(f"{what}, median, against the {other}", "ms",
                                         median(ours[key]), median(launches[other][key]),
                                         target.get(key),
                                         f"{len(ours[key])} launches each, alternating"))
            for key, what, goal in (("rss_kib", f"RSS after {args.settle:g} s idle", "rss"),
                                    ("pss_kib", f"PSS after {args.settle:g} s idle", None),
                                    ("rss_kib_after_menu", "RSS after the menu opened once",
                                     None),
                                    ("pss_kib_after_menu", "PSS after the menu opened once",
                                     None)):
                self.rows.append(Row(f"  {what}, against the {other}", "MiB",
                                     side_by_side[PROGRAM][key] / 1024,
                                     side_by_side[other][key] / 1024,
                                     target.get(goal) if goal else None))
            if args.window:
                self.rows.append(Row(f"  CPU time over {args.window:g} s idle, against the "
                                     f"{other}", "ms", side_by_side[PROGRAM]["cpu_ms"],
                                     side_by_side[other]["cpu_ms"]))
            if other == KTEATIME and counting:
                self.rows.append(Row(f"  CPU time over {args.window:g} s counting, against the "
                                     f"{other}", "ms", counting["program"], counting["kteatime"],
                                     None, "both counting 15 minutes, side by side"))

    def idle(self, desktop):
        args = self.args
        window = args.window if self.wanted("idle", "counting") else 0.0
        counting = PROGRAM if self.wanted("counting") else None
        results = idle.measure(desktop, self.programs, args.settle, window,
                               WITHOUT_ACCESSIBILITY, counting_name=counting)
        self.details["idle"] = results
        program, reference = results[PROGRAM], results[REFERENCE]

        def parts(rss):
            return (f"{rss['RssAnon'] / 1024:.1f} anonymous + {rss['RssFile'] / 1024:.1f} "
                    f"file-backed + {rss['RssShmem'] / 1024:.1f} shared")

        self.rows.append(Row(f"RSS after {args.settle:g} s idle in the tray", "MiB",
                             program["rss_kib"]["VmRSS"] / 1024,
                             reference["rss_kib"]["VmRSS"] / 1024, "<= 1.2x",
                             f"VmRSS, both programs side by side: program "
                             f"{parts(program['rss_kib'])} MiB, {program['threads']} threads; "
                             f"reference {parts(reference['rss_kib'])} MiB, "
                             f"{reference['threads']} threads"))
        if window:
            self._cost_rows(f"idle, {window:g} s", program["idle"], reference["idle"])
        if counting:
            self._cost_rows(f"counting, {window:g} s", program["counting"], None)

    def _cost_rows(self, when, program, reference):
        def pick(key):
            return program[key], None if reference is None else reference[key]

        self.rows.append(Row(f"CPU time {when} (utime+stime)", "ms", *pick("cpu_ms"),
                             note="utime+stime count in 10 ms clock ticks"))
        self.rows.append(Row(f"CPU time {when} (on CPU, all threads)", "ms", *pick("runtime_ms"),
                             note="from /proc/PID/task/*/schedstat"))
        self.rows.append(Row(f"wake-ups per minute {when[:when.index(',')]} (all threads)",
                             "/min", *pick("wakeups_per_minute"),
                             note="threads that ended meanwhile: "
                                  f"{program['threads_ended']} (program)"
                                  + ("" if reference is None
                                     else f", {reference['threads_ended']} (reference)")))
        self.rows.append(Row(f"wake-ups per minute {when[:when.index(',')]} (main thread)",
                             "/min", *pick("main_thread_wakeups_per_minute"),
                             note="context switches, voluntary + nonvoluntary"))

    # -- on a desktop with the accessibility bus ---------------------------------------------

    def accessible_desktop(self):
        if not self.wanted("lag", "alarm"):
            return
        with Desktop() as desktop:
            watcher = MapWatcher(desktop.display)
            try:
                if self.wanted("lag"):
                    self.attempt("clock lag", lambda: self.lag(desktop))
                if self.wanted("alarm"):
                    self.attempt("alarm latency", lambda: self.alarm(desktop, watcher))
            finally:
                watcher.close()

    def lag(self, desktop):
        results = clocklag.measure(desktop, self.programs, self.args.listen, None)
        self.details["lag"] = results
        program, reference = results[PROGRAM], results[REFERENCE]
        lag_p, lag_r = program["lag_ms"], reference["lag_ms"]
        self.rows.append(Row("clock label lag after the second began, median", "ms",
                             lag_p["median"], lag_r["median"],
                             note=f"{lag_p['n']} / {lag_r['n']} name changes over "
                                  f"{self.args.listen:g} s, received over AT-SPI (with fewer "
                                  "than 100, the 99th percentile is the maximum); the "
                                  "reference's plain timer has no phase, so its lag is anywhere "
                                  "in 0-500 ms"))
        self.rows.append(Row("  99th percentile", "ms", lag_p["p99"], lag_r["p99"], "< 20 ms"))
        self.rows.append(Row("  maximum", "ms", lag_p["max"], lag_r["max"]))
        trip_p, trip_r = program["round_trip_ms"], reference["round_trip_ms"]
        self.rows.append(Row("AT-SPI round trip of a name read, median", "ms", trip_p["median"],
                             trip_r["median"], note="the lag includes one AT-SPI delivery, "
                                                    "about half such a round trip"))
        self.rows.append(Row("  99th percentile", "ms", trip_p["p99"], trip_r["p99"]))

    def alarm(self, desktop, watcher):
        results = alarm.measure(desktop, watcher, self.paths[PROGRAM], self.args.alarms, None)
        self.details["alarm"] = results
        notice, sound = results["notice_ms"], results["sound_ms"]
        offsets = ", ".join(f"{offset:+d}" for offset in results["offsets_s"])
        self.rows.append(Row("alarm: end second to notice mapped, median", "ms",
                             notice["median"], target="<= 30 ms",
                             note=f"{notice['n']} one-minute countdowns under libfaketime, the "
                                  f"clock stepped {results['step_s']} s forward after each Start"
                                  f"; the clock label showed {results['offset_at_start_s']:+d} s "
                                  f"at first, then {offsets} s against the real clock"))
        self.rows.append(Row("  maximum", "ms", notice["max"], target="<= 50 ms"))
        sound_note = ("from the parec recording of the null sink's monitor; each chunk timed "
                      "by its arrival, so about +-10 ms"
                      if results["sound_chosen"] else
                      "\"Mit Akustik (*.wav)\" could not be chosen")
        if results["sound_chosen"] and sound["n"] < notice["n"]:
            sound_note += f"; only {sound['n']} of {notice['n']} alarms were heard"
        self.rows.append(Row("alarm: end second to sound at the sink, median", "ms",
                             sound["median"], note=sound_note))
        self.rows.append(Row("  maximum", "ms", sound["max"]))

    # -- in-process ----------------------------------------------------------------------------

    def countdowns(self):
        figures = countdowns.measure(self.paths["countdowns"])
        self.details["countdowns"] = figures
        for key, what in (("rss_kib_before", "RSS before the first countdown"),
                          ("rss_kib_after_100", "RSS after 100 countdowns"),
                          ("rss_kib_after_1000", "RSS after 1,000 countdowns")):
            self.rows.append(Row(what, "MiB", figures[key] / 1024,
                                 note="in-process, offscreen, injected clock (bench_countdowns)"
                                 if key == "rss_kib_before" else ""))

    def run(self):
        started = time.time()
        self.details["machine"] = {"cpus": os.cpu_count(), "load_before": load(),
                                   "started": time.strftime("%Y-%m-%d %H:%M:%S")}
        self.quiet_desktop()
        self.accessible_desktop()
        if self.wanted("countdowns"):
            self.attempt("countdowns", self.countdowns)
        self.details["machine"].update(load_after=load(), seconds=round(time.time() - started))
        self.details["failures"] = self.failures


def _range(samples):
    return f"{min(samples):.1f}-{max(samples):.1f}" if samples else None


def main():
    args = parse_arguments()
    if not args.no_build:
        build(args.build_dir)
    bench = Bench(args, binaries(args.build_dir))
    bench.run()
    machine = bench.details["machine"]
    print()
    print(f"Steepora benchmark, {machine['started']}, {machine['seconds']} s, "
          f"{machine['cpus']} CPUs, load average {machine['load_before']} before and "
          f"{machine['load_after']} after.")
    print("The machine is shared and noisy: take single figures as rough, and the ratios to the "
          "reference, measured in the same run, as the better guide.")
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
