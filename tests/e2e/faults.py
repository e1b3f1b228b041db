"""Faults for the end-to-end tests to inflict on the real program, beside what harness.py offers.

- the clock: use_time_zone, local_moment and set_clock_to put a FakeClock at a given local
  time of day, summer time changes included;
- the sound server: SoundServer, a PulseAudio null sink of the test's own that can be killed
  and started again while the program runs; tone, heard and play_until_heard for what it plays;
- rights: without_root_overrides, a stand-in for the program that runs it as root without the
  right to read and write past file permissions (root otherwise reads and writes everything);
- the clipboard: Clipboard, a text offered on the X clipboard for the program to paste;
- the program's resources: resource_override, files that take the place of the program's own
  embedded ones, by a library preloaded into the real program;
- small steps the tests share: show_main_window, choose, message_box, press_button, notices,
  watch_for_alarm (the clock label and the notice watched together), type_length.
"""

import contextlib
import ctypes
import ctypes.util
import math
import os
import signal
import struct
import subprocess
import threading
import time

import harness
from harness import MAIN_TITLE, NOTICE_TITLE, SINK_NAME, wait_for

RESOURCES_VARIABLE = "STEEPORA_TEST_RESOURCES"
MAIN_WINDOW_SIZE = (449, 300)


# ---------------------------------------------------------------------------------------------
# The clock


def use_time_zone(name):
    """Makes this process, and so every program the Desktop starts, use that time zone.

    FakeClock's helpers compare the program's clock with this process's local time, so both
    must follow the same rules.
    """
    os.environ["TZ"] = name
    time.tzset()


def local_moment(text, summer_time=None):
    """The moment (as time.time()) at which the local clock shows text ("YYYY-MM-DD hh:mm:ss").

    summer_time picks one of the two moments of an hour that the clock shows twice in autumn
    (True: the first, still in summer time); None lets the zone's rules decide.
    """
    fields = time.strptime(text, "%Y-%m-%d %H:%M:%S")
    dst = -1 if summer_time is None else int(summer_time)
    moment = time.mktime((*fields[:8], dst))
    shown = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(moment))
    if shown != text:
        raise ValueError(f"the local clock never shows {text} (it would show {shown})")
    return moment


def clock_env(clock, env=None):
    """A FakeClock's variables for start_program, with every change of the clock taking effect
    at the program's next reading of it (FakeClock's own re-read the offset once a second)."""
    return dict(clock.env(env), FAKETIME_NO_CACHE="1", FAKETIME_CACHE_DURATION=None)


def set_clock_to(clock, moment):
    """Sets the FakeClock so that the program's clock shows moment now (to within half a second;
    whole seconds of offset keep the program's tick where it was in the second)."""
    clock.set_ahead(round(moment - time.time()))


def real_moment(clock, moment):
    """When, in real time, the program's clock reaches moment at its present offset."""
    return moment - clock.ahead


def wait_for_clock_text(program, text, timeout=5.0):
    """Waits until the program's clock label shows text; returns the real time it was seen."""
    wait_for(lambda: program.clock_label.name, lambda shown: shown == text, timeout,
             interval=0.02, expected=f"the program's clock label to show {text}")
    return time.time()


# ---------------------------------------------------------------------------------------------
# The sound server


class SoundServer:
    """A PulseAudio server with a null sink at the Desktop's sound socket, which the programs it
    starts use. For a Desktop(sound=False): this server takes the place of the harness's own,
    so that a test can kill it and start it again.

        server = SoundServer(desktop)
        server.start()
        server.kill()      # as a crash: SIGKILL, its socket left behind
        server.start()     # a new server at the same place
    """

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = None
        self.starts = 0

    @property
    def running(self):
        return self.process is not None and self.process.poll() is None

    def start(self):
        desktop = self.desktop
        self.starts += 1
        socket = desktop.path("pa.sock")
        self.process = desktop.start_helper(f"pulseaudio-{self.starts}", [
            "env", "-u", "DISPLAY", "-u", "PULSE_SERVER", f"HOME={desktop.path('home')}",
            f"XDG_RUNTIME_DIR={desktop.path('run')}", "DBUS_SESSION_BUS_ADDRESS=disabled:",
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            f"--load=module-null-sink sink_name={SINK_NAME}",
            f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"])
        wait_for(lambda: self.running and f"Default Sink: {SINK_NAME}" in desktop.run(
            ["pactl", "info"], check=False), timeout=harness.START_TIMEOUT,
            expected=f"pulseaudio ({self.starts}. start) to name {SINK_NAME} the default sink")
        desktop.sound = True  # record_sound may record again

    def kill(self):
        """Ends the server at once, as a crash would."""
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait(harness.STOP_TIMEOUT)
        self.desktop.stop_helper(self.process)
        self.desktop.sound = False
        wait_for(lambda: self.desktop.run(["pactl", "info"], check=False),
                 lambda output: "Default Sink" not in output,
                 expected="no sound server answering after the kill")


# ---------------------------------------------------------------------------------------------
# Sounds


TONE = 440  # Hz, the tests' sound.wav
ALERT = 988  # Hz, the chimes of the program's alert sound


def wav(samples=b"", rate=44100):
    """A 16-bit mono PCM WAV file holding samples."""
    return (b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
            + b"data" + struct.pack("<I", len(samples)) + samples)


def tone(seconds, frequency=TONE, rate=44100):
    """A WAV file of a sine tone."""
    return wav(b"".join(struct.pack("<h", round(16000 * math.sin(2 * math.pi * frequency * i / rate)))
                        for i in range(round(seconds * rate))), rate)


def heard(recording, frequency=TONE, other=ALERT):
    """Whether the recording holds the tone at frequency, clearly above the one at other."""
    return recording.audible() and \
        recording.amplitude_at(frequency) > 4 * recording.amplitude_at(other)


def assert_heard(recording, frequency, what):
    """Fails unless the recording holds the tone at frequency (the tests' tone or the alert),
    clearly above the other one."""
    other = ALERT if frequency == TONE else TONE
    if not recording.audible():
        raise AssertionError(f"expected {what} to be heard; the recording {recording.path} is "
                             "silent")
    if not heard(recording, frequency, other):
        raise AssertionError(f"expected {what} ({frequency} Hz) in {recording.path}: amplitude "
                             f"{recording.amplitude_at(frequency):.3f} at {frequency} Hz, "
                             f"{recording.amplitude_at(other):.3f} at {other} Hz")


def play_until_heard(desktop, play, within, frequency=TONE):
    """Presses "Play" (an accessible button), recording each play, until the sound at frequency
    is heard or within seconds have passed. Returns the seconds it took, None if never heard."""
    began = time.monotonic()
    while True:
        with desktop.record_sound() as recording:
            pressed = time.monotonic()
            play.press()
        if heard(recording, frequency):
            return pressed - began
        if time.monotonic() - began >= within:
            return None


# ---------------------------------------------------------------------------------------------
# Rights


def without_root_overrides(desktop):
    """The program to start so that file permissions hold for it.

    As root, a stand-in that runs the program as root still, but without CAP_DAC_OVERRIDE and
    CAP_DAC_READ_SEARCH (setpriv drops them from the bounding set before it runs the program,
    in the same process): an unreadable file or a read-only folder then is one for the program,
    while the displays, buses and sound server it talks to stay its own. As another user, the
    program itself.
    """
    binary = os.environ.get("STEEPORA_BIN")
    if os.geteuid() != 0:
        return binary
    wrapper = desktop.path("steepora-without-root-overrides")
    if not os.path.exists(wrapper):
        with open(wrapper, "w") as script:
            script.write("#!/bin/sh\n"
                         "exec setpriv --bounding-set=-dac_override,-dac_read_search -- "
                         f"'{binary}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
    return wrapper


# ---------------------------------------------------------------------------------------------
# The clipboard


class _XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class _XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("request", _XSelectionRequestEvent),
                ("selection", _XSelectionEvent), ("pad", ctypes.c_long * 24)]


class Clipboard:
    """Offers a text on the X clipboard of the Desktop while the block runs, as a text editor
    does after "copy"; a paste in the program then inserts it.

        with Clipboard(desktop, " 42 "):
            desktop.key("ctrl+v")
    """

    _SELECTION_REQUEST = 30
    _SELECTION_NOTIFY = 31
    _PROP_MODE_REPLACE = 0
    _XA_ATOM = 4

    def __init__(self, desktop, text):
        self.display_name = desktop.display.encode()
        self.data = text.encode("utf-8")
        self._stop = threading.Event()
        self._owned = threading.Event()
        self._thread = None
        self._error = None
        self.requests = []  # target names asked for, in order
        self.served = False  # the text was handed out at least once

    def __enter__(self):
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        if not self._owned.wait(harness.COMMAND_TIMEOUT):
            raise harness.DesktopError(f"could not take the clipboard: {self._error}")
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(harness.COMMAND_TIMEOUT)
        return False

    def _serve(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 \
            + [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_ulong]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                      ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]

        display = x.XOpenDisplay(self.display_name)
        if not display:
            self._error = f"cannot open X display {self.display_name.decode()}"
            return
        try:
            def atom(name):
                return x.XInternAtom(display, name.encode(), 0)

            clipboard = atom("CLIPBOARD")
            targets = atom("TARGETS")
            texts = {atom(name): name for name in
                     ("UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT")}
            window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0,
                                           0, 0)
            x.XSetSelectionOwner(display, clipboard, window, 0)
            if x.XGetSelectionOwner(display, clipboard) != window:
                self._error = "another client kept the clipboard"
                return
            self._owned.set()
            event = _XEvent()
            while not self._stop.is_set():
                if not x.XPending(display):
                    time.sleep(0.005)
                    continue
                x.XNextEvent(display, ctypes.byref(event))
                if event.type != self._SELECTION_REQUEST:
                    continue
                request = event.request
                name = x.XGetAtomName(display, request.target)
                self.requests.append(ctypes.string_at(name).decode() if name else "?")
                if name:
                    x.XFree(name)
                prop = request.property or request.target
                if request.target == targets:
                    offered = (ctypes.c_ulong * (len(texts) + 1))(targets, *texts)
                    x.XChangeProperty(display, request.requestor, prop, self._XA_ATOM, 32,
                                      self._PROP_MODE_REPLACE, offered, len(texts) + 1)
                elif request.target in texts:
                    buffer = ctypes.create_string_buffer(self.data, len(self.data))
                    x.XChangeProperty(display, request.requestor, prop, request.target, 8,
                                      self._PROP_MODE_REPLACE, buffer, len(self.data))
                    self.served = True
                else:
                    prop = 0  # refused
                reply = _XEvent()
                reply.selection = _XSelectionEvent(
                    type=self._SELECTION_NOTIFY, send_event=1, display=display,
                    requestor=request.requestor, selection=request.selection,
                    target=request.target, property=prop, time=request.time)
                x.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
                x.XFlush(display)
            x.XDestroyWindow(display, window)
        finally:
            x.XCloseDisplay(display)


# ---------------------------------------------------------------------------------------------
# The program's embedded resources


_PRELOAD_SOURCE = r"""
// Registers a resource file given at run time ahead of the program's own embedded resources:
// a library's constructors run before those of the program, and Qt takes a file from the
// first registered resource that holds it.
#include <QResource>
#include <QString>
#include <cstdlib>

namespace {
struct RegisterFirst {
    RegisterFirst()
    {
        if (const char* file = std::getenv("%s"))
            QResource::registerResource(QString::fromLocal8Bit(file));
    }
} registerFirst;
}
""" % RESOURCES_VARIABLE


def _compile(argv, what):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise harness.DesktopError(f"{what} failed ({' '.join(argv)}):\n{result.stderr}")


def resource_override(folder, files):
    """Variables for start_program's env that make the program find files (name: bytes) in
    place of its own embedded ":/name"; its other embedded files stay as they are.

    The real program runs, unchanged: a small library built here with the system's C++
    compiler and Qt is preloaded into it and registers a resource file, made here with Qt's
    rcc, before the program registers its own.
    """
    if any(separator in folder for separator in " :"):
        raise ValueError(f"LD_PRELOAD cannot name a library in {folder!r}: no spaces or colons")
    os.makedirs(folder, exist_ok=True)
    entries = []
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
        entries.append(f"<file>{name}</file>")
    qrc = os.path.join(folder, "override.qrc")
    with open(qrc, "w") as file:
        file.write(f'<RCC><qresource prefix="/">{"".join(entries)}</qresource></RCC>\n')
    rcc = os.path.join(folder, "override.rcc")
    tools = subprocess.run(["pkg-config", "--variable=libexecdir", "Qt6Core"], capture_output=True,
                           text=True, check=True, timeout=30).stdout.strip()
    _compile([os.path.join(tools, "rcc"), "--binary", qrc, "-o", rcc], "rcc")

    source = os.path.join(folder, "register_first.cpp")
    with open(source, "w") as file:
        file.write(_PRELOAD_SOURCE)
    library = os.path.join(folder, "register_first.so")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Core"], capture_output=True,
                           text=True, check=True, timeout=30).stdout.split()
    _compile([os.environ.get("CXX", "c++"), "-std=c++17", "-shared", "-fPIC", "-O0", source,
              "-o", library, *flags], "building the preloaded library")
    return {"LD_PRELOAD": library, RESOURCES_VARIABLE: rcc}


# ---------------------------------------------------------------------------------------------
# Small steps



def start_in_folder(test, desktop, sound=None, clock=None, env=None, binary=None, in_tray=True):
    """Starts the program in a folder of its own, holding sound.wav if sound is given, and has
    the test end it when it ends. In the tray, program.play is its "Play" button."""
    folder = desktop.path(f"work-{time.monotonic_ns()}")
    os.makedirs(folder)
    if sound is not None:
        with open(os.path.join(folder, "sound.wav"), "wb") as file:
            file.write(sound)
    if clock is not None:
        env = clock.env(env)
    start = desktop.start_in_tray if in_tray else desktop.start_program
    program = start(cwd=folder, env=env, binary=binary)
    test.addCleanup(program.kill)
    if in_tray:
        program.play = program.app.find(role="push button", name="Play")
    program.sound_file = os.path.join(folder, "sound.wav")
    return program

def show_main_window(desktop, program):
    desktop.choose_from_tray_menu(program.pid, "Options")
    wait_for(lambda: desktop.is_viewable(program.window), timeout=3.0,
             expected="the main window shown by 'Options'")


def main_window_after_box(desktop, program):
    """The main window shown once a box of the start-up is answered; the box had the same
    title, and its window may linger a moment."""
    def main_windows():
        return [wid for wid in desktop.windows(MAIN_TITLE, pid=program.pid)
                if desktop.window_geometry(wid)[2:] == MAIN_WINDOW_SIZE]

    return wait_for(main_windows, timeout=5.0, expected="the main window after the box")[0]


def choose(desktop, program, name):
    """Clicks a radio button of the main window (shown) by its caption.

    A click, not the accessible action: that one toggles the button without the click that the
    program's handlers wait for.
    """
    choice = program.app.find(role="radio button", name=name)
    desktop.click_node(choice)
    wait_for(lambda: choice.checked, expected=f"{name!r} chosen")
    return choice


def message_box(program, name, timeout=5.0):
    """The message box of the program named name (its caption, or its text without one)."""
    return program.app.find(role="alert", name=name, timeout=timeout)


def box_texts(box):
    """What a box shows: its labels' texts and its buttons' captions."""
    shown = [node for node in box.descendants() if node.showing]
    return ([node.name for node in shown if node.role == "label" and node.name],
            sorted(node.name for node in shown if node.role == "push button"))


def press_button(desktop, program, box, caption):
    """Clicks a button of a message box and waits until the box is gone."""
    desktop.click_node(box.find(role="push button", name=caption))
    wait_for(lambda: [node for node in program.app.search(role="alert") if node.name == box.name],
             lambda boxes: not boxes, expected=f"the box {box.name!r} closed by {caption!r}")


def notices(desktop, program):
    return desktop.visible_window_ids(NOTICE_TITLE, program.pid)


def assert_clock_runs(program, seconds=1.6):
    """Fails unless the clock label turns over within the given time."""
    first = program.clock_label.name
    wait_for(lambda: program.clock_label.name, lambda shown: shown != first, timeout=seconds,
             interval=0.05, expected=f"the clock label to move on from {first}")



def assert_goes_on(program):
    """Fails unless the program runs, its clock ticks and it shows no box."""
    if not program.running:
        raise AssertionError(f"the program ended; stderr:\n{program.stderr()}")
    assert_clock_runs(program)
    boxes = [box.name for box in program.app.search(role="alert")]
    if boxes:
        raise AssertionError(f"expected no message box, saw {boxes}")


def watch_for_alarm(desktop, program, timeout):
    """Polls the clock label and the notice together until the notice is seen.

    Returns (readings, noticed): the label's texts in the order shown, each with the real time
    (time.time()) it was first read, and the real time the notice was first seen. The tick that
    fires shows its time first, so the last reading is the second in which the alarm came.
    """
    readings = []
    deadline = time.monotonic() + timeout
    while True:
        # The notice first: the label read after it was seen shows the second it came in.
        noticed = bool(notices(desktop, program))
        seen_at = time.time()
        text = program.clock_label.name
        if not readings or readings[-1][1] != text:
            readings.append((time.time(), text))
        if noticed:
            return readings, seen_at
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for the notice; the clock "
                                 f"label showed {[text for _, text in readings]}")
        time.sleep(0.01)


def type_length(desktop, program, keys=None, paste=None):
    """Gives the length box LT a new text: keys typed one keystroke each into the emptied box,
    or paste pasted from the clipboard over its whole text, selected. Then moves the focus on
    with Tab. Returns the box's text before and after the Tab."""
    box = program.app.find(role="spin button")
    desktop.click_node(box)
    wait_for(lambda: box.states, lambda states: "focused" in states,
             expected="the length box focused by a click")
    desktop.key("ctrl+a")
    if keys is not None:
        desktop.key("BackSpace")
        if keys:
            desktop.run(["xdotool", "type", "--delay", "40", "--", keys])
    if paste is not None:
        with Clipboard(desktop, paste) as clipboard:
            desktop.key("ctrl+v")
            wait_for(lambda: clipboard.served, timeout=3.0,
                     expected=f"the program to fetch {paste!r} from the clipboard")
            time.sleep(0.1)  # and to insert it, or to refuse it
    typed = box.text
    desktop.key("Tab")
    wait_for(lambda: box.states, lambda states: "focused" not in states,
             expected="the length box to lose the focus to Tab")
    return typed, box.text
