"""Alarm latency: from the start of the end second to the notice mapped and the sound heard.

A one-minute countdown would take a minute per alarm. The program runs under libfaketime,
which reads the clock's offset from a file: right after "Start" the offset grows by a whole
number of seconds, so the program's clock steps forward and the countdown ends a few real
seconds later. The end second in real time is the end time the program shows less the offset.
A whole-second step leaves the program's tick phase where it was.
"""

import contextlib
import math
import time

from clocktext import CLOCK_TEXT, second_start
from figures import summary
from programs import launched
from sink import WARM_UP, SinkRecording
from steepora_e2e.accessibility import Role
from steepora_e2e.clock import FakeClock
from steepora_e2e.sound import tone
from steepora_e2e.steepora import ACOUSTIC, Steepora
from steepora_e2e.waiting import wait_for
from xevents import VIEWABLE

NOTICE_TITLE = "Die Zeit ist abgelaufen"
STEP = 54  # seconds the clock steps forward after "Start": a 1-minute countdown takes ~6 s
SOUND_AFTER_NOTICE = 1.5  # seconds the recording goes on after the notice is mapped


def _offset_shown(clock_label):
    """Whole seconds the clock label is ahead of the real clock, read mid-second."""
    time.sleep(1.5 - time.time() % 1)  # the label turned over ~2 ms into the second
    now = time.time()
    return round(second_start(clock_label.name, now) - math.floor(now))


def _wait_for_offset(clock_label, ahead, timeout=4.0):
    deadline = time.monotonic() + timeout
    while True:
        shown = _offset_shown(clock_label)
        if shown == ahead or time.monotonic() > deadline:
            return shown


def _one_alarm(watcher, program, labels, clock, recording):
    since = watcher.mark()
    program.choose_from_tray_menu("Start")
    started = time.time()
    heard_since = recording.mark()
    time.sleep(0.7)  # the end-time label is set by the first tick after "Start"
    end_text = labels["end"].name
    if not CLOCK_TEXT.fullmatch(end_text):
        raise RuntimeError(f"the end-time label shows {end_text!r} after Start")
    clock.set_ahead(clock.ahead + STEP)
    shown = _wait_for_offset(labels["clock"], clock.ahead)
    if shown != clock.ahead:
        raise RuntimeError(f"the program's clock is {shown} s ahead, not {clock.ahead} s: "
                           "libfaketime does not move it")
    end_second = second_start(end_text, time.time(), ahead=clock.ahead)
    if not 1.0 < end_second - time.time() < 10.0:
        raise RuntimeError(f"end time {end_text} is {end_second - time.time():.1f} s away")
    notice = watcher.wait(lambda e: e.kind == VIEWABLE and e.pid == program.pid
                          and e.title == NOTICE_TITLE, since,
                          end_second - time.time() + 10.0,
                          f"the notice within 10 s of the end second {end_text}")
    time.sleep(SOUND_AFTER_NOTICE)
    sound = recording.onset(heard_since)
    earliest, latest = sound or (None, None)
    return {"end_text": end_text, "end_second": end_second, "ahead_s": shown,
            "start_to_end_s": end_second - started,
            "notice_ms": (notice.wall - end_second) * 1000,
            "sound_ms": None if latest is None else (latest - end_second) * 1000,
            "sound_earliest_ms": None if earliest is None else (earliest - end_second) * 1000}


def measure(desktop, watcher, binary, alarms, env):
    clock = FakeClock(desktop.path("faketime.rc"))
    files = {"sound.wav": tone(0.6, 880)}
    recording = SinkRecording(desktop, "alarms")
    with contextlib.ExitStack() as stack:
        stack.callback(recording.stop)
        run = stack.enter_context(launched(desktop, binary, "alarm", clock.env(env), files,
                                           kind=Steepora))
        program = run.program
        program.come_up(run.mark)
        application = program.app
        labels = {"clock": program.clock_label, "end": program.end_label}
        with_sound = application.find(role=Role.RADIO_BUTTON, name=ACOUSTIC)
        if with_sound.enabled:
            with_sound.press()
        sound_chosen = with_sound.enabled and wait_for(
            lambda: with_sound.checked, timeout=2.0, interval=0.1, expected="Mit Akustik chosen")
        offset_at_start = _offset_shown(labels["clock"])
        time.sleep(max(0.0, recording.started + WARM_UP - time.monotonic()))
        runs = []
        for _ in range(alarms):
            runs.append(_one_alarm(watcher, program, labels, clock, recording))
            application.find(role=Role.PUSH_BUTTON, name="Schliessen").press()
            time.sleep(0.6)
        notice = [run["notice_ms"] for run in runs]
        sound = [run["sound_ms"] for run in runs if run["sound_ms"] is not None]
        earliest = [run["sound_earliest_ms"] for run in runs
                    if run["sound_earliest_ms"] is not None]
        return {"step_s": STEP, "offset_at_start_s": offset_at_start,
                "offsets_s": [run["ahead_s"] for run in runs], "sound_chosen": sound_chosen,
                "notice_ms": summary(notice), "sound_ms": summary(sound),
                "sound_earliest_ms": summary(earliest), "alarms": runs}
