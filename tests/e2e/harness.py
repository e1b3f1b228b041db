"""A private virtual desktop on which end-to-end tests run the real program.

    with Desktop() as desktop:
        program = desktop.start_program()
        window = desktop.find_window("Steepora 1.0", pid=program.pid)
        clock = desktop.accessibility.application(program.pid).find(description="Aktuelle Uhrzeit")

`Desktop` starts, in a temporary folder of its own: a session bus, Xvfb on a free display
number, openbox, trayer, the accessibility bus and a PulseAudio server with a null sink. It
checks each piece is up before it starts the next and stops all of them, by process id and in
reverse order, when the block ends, whether the test passed, failed or raised. Set
STEEPORA_E2E_KEEP=1 to keep the temporary folder (logs, screenshots, recordings).

What a test finds on a Desktop:
- programs: start_program (the built program from STEEPORA_BIN, with the desktop's display,
  buses and sound server), fake_command (a recording stand-in first on the programs' PATH);
- windows: find_window / windows, window_geometry, outer_geometry, is_viewable,
  frame_extents, net_wm_state, close_window (the window manager's close), activate;
- the tray: find_tray_icon, open_tray_menu, read_tray_menu, choose_from_tray_menu,
  start_tray / stop_tray / tray_running;
- input: move_mouse, click, double_click, mouse_down / mouse_up, drag, key, click_node (an
  accessible);
- the program in the tray: start_in_tray (started, its window hidden by the first tick, its
  icon embedded), show_main_window, tray_icon_picture;
- the alarm: end_time_shown, start_countdown_ending_soon (on a FakeClock), wait_for_notice,
  close_notice;
- pictures: screenshot (an Image: pixel, crop, share, scaled, save_png), artifact_path;
  reddish / greenish tell the tray cups' colours apart;
- sound: record_sound (a Recording of the null sink: audible, max_amplitude, stats,
  sounding_seconds, bursts, amplitude_at);
- the clock: fake_clock (a FakeClock: the program's wall clock set ahead by libfaketime, by an
  offset a test changes while the program runs); clock_seconds / clock_text / local_seconds /
  seconds_between for the program's HH:MM:SS texts;
- other programs' windows: start_helper / stop_helper, stacking (bottom to top),
  visible_window_ids and watch_for_window (quick polls that time when a window is mapped);
- accessibility.application(pid) gives the program's accessible tree as Nodes: find /
  search by role, name and description; name, text, states, showing, checked, press.
wait_for polls for a condition and says what it expected and saw when it times out.

Runs on Debian's /usr/bin/python3 with the standard library and gi.repository.Atspi
(python3-pyatspi / gir1.2-atspi-2.0). The accessibility library binds itself to one
accessibility bus per process, so a process holds at most one Desktop at a time.
"""

import array
import contextlib
import ctypes
import ctypes.util
import glob
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import warnings
import zlib
from typing import NamedTuple

SCREEN_WIDTH = 1024
SCREEN_HEIGHT = 768
SINK_NAME = "test_sink"
KEEP_VARIABLE = "STEEPORA_E2E_KEEP"
FOLDER_PREFIX = "steepora-e2e-"
MAIN_TITLE = "Steepora 1.0"
NOTICE_TITLE = "Die Zeit ist abgelaufen"
VISUAL = "nur Visual (Infobox)"
ACOUSTIC = "Mit Akustik (*.wav)"
MISSING_FILE = ("Es fehlt die sound.wav Datei\n"
                "     Speichern sie im selben Ordner eine Wav Datei als Sound.wav ab.")
CLOCK_TEXT = re.compile(r"\d\d:\d\d:\d\d")
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
DAY = 24 * 3600

START_TIMEOUT = 15.0  # seconds for one piece of the desktop to come up
STOP_TIMEOUT = 5.0  # seconds a process gets after SIGTERM before SIGKILL
COMMAND_TIMEOUT = 15.0  # seconds for one helper command (xdotool, xprop ...)

# Variables of the calling environment that would tie a started program to the caller's
# desktop, or change how Qt lays out and scales the windows under test.
_FOREIGN_VARIABLES = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS", "PULSE_SERVER", "PULSE_SINK", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "QT_QPA_PLATFORM",
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
    "QT_SCALE_FACTOR_ROUNDING_POLICY",
)


class DesktopError(RuntimeError):
    """A piece of the virtual desktop did not come up, or a helper command failed."""


class Geometry(NamedTuple):
    x: int
    y: int
    width: int
    height: int

    def moved(self, dx, dy):
        return self._replace(x=self.x + dx, y=self.y + dy)


# ---------------------------------------------------------------------------------------------
# Polling


def wait_for(read, accept=bool, timeout=5.0, interval=0.05, expected="the condition"):
    """Calls read() until accept(value) holds and returns that value.

    An exception raised by read() counts as "not yet". On timeout raises AssertionError naming
    what was expected and the last value (or error) seen.
    """
    deadline = time.monotonic() + timeout
    seen = "nothing (never read)"
    while True:
        try:
            value = read()
            if accept(value):
                return value
            seen = repr(value)
        except Exception as error:  # not there yet: report it if it lasts
            seen = f"{type(error).__name__}: {error}"
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {expected}; "
                                 f"last seen: {seen}")
        time.sleep(interval)


def colour_near(colour, expected, tolerance=12):
    """True when each channel of colour is within tolerance of expected."""
    return all(abs(int(a) - int(b)) <= tolerance for a, b in zip(colour, expected))


def reddish(colour):
    """A clearly red pixel: red stands out of green and blue (light, dark and shaded reds)."""
    red, green, blue = colour
    return red - max(green, blue) >= 60


def greenish(colour):
    """A clearly green pixel: green stands out of red and blue."""
    red, green, blue = colour
    return green - max(red, blue) >= 40


# ---------------------------------------------------------------------------------------------
# Clock texts (HH:MM:SS, as the program shows the time of day)


def clock_seconds(text):
    """The second of the day a clock text names."""
    hours, minutes, seconds = (int(part) for part in text.split(":"))
    return hours * 3600 + minutes * 60 + seconds


def clock_text(seconds):
    return f"{seconds // 3600 % 24:02}:{seconds // 60 % 60:02}:{seconds % 60:02}"


def local_seconds(moment=None):
    """The local second of the day at a wall-clock moment (time.time() by default)."""
    now = time.localtime(time.time() if moment is None else moment)
    return now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec


def seconds_between(later, earlier):
    """later - earlier in seconds of the day, across midnight: -43200 to 43199."""
    return (later - earlier + DAY // 2) % DAY - DAY // 2


# ---------------------------------------------------------------------------------------------
# Processes


_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child before exec: SIGTERM for it when the test process dies, even by the
    # SIGKILL of a ctest timeout, so that no server outlives its test.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def _spawn(argv, env, log_path):
    # Each in a process group of its own: it stops together with the helpers it started.
    with open(log_path, "ab") as log:
        return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True,
                                preexec_fn=_die_with_parent)


def _stop_process_group(process, timeout=STOP_TIMEOUT):
    """SIGTERM to the process group led by process, SIGKILL after timeout. Returns its status."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, sig)
        try:
            process.wait(timeout)
            break
        except subprocess.TimeoutExpired:
            continue
    # Helpers of the process that outlived it (its group id stays reserved while they run).
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    return process.returncode


def _tail(path, lines=20):
    try:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8", "replace")
    except OSError:
        return "(no log)"
    return "\n".join(text.splitlines()[-lines:]) or "(empty log)"


def _remove_orphaned_folders():
    """Removes the folders of earlier test processes that were killed before cleaning up.

    A folder kept with STEEPORA_E2E_KEEP has no owner.pid and stays.
    """
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), FOLDER_PREFIX + "*")):
        try:
            with open(os.path.join(folder, "owner.pid")) as owner:
                os.kill(int(owner.read()), 0)
        except ProcessLookupError:
            shutil.rmtree(folder, ignore_errors=True)
        except (OSError, ValueError):
            pass  # being set up, or not ours


class Program:
    """A started program: its process, working folder and captured output."""

    def __init__(self, popen, cwd, stdout_path, stderr_path):
        self.popen = popen
        self.pid = popen.pid
        self.cwd = cwd
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=10.0):
        """Waits for the program to end and returns its exit status."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"expected the program (pid {self.pid}) to end within "
                                 f"{timeout:g} s, but it still runs; its stderr:\n"
                                 f"{self.stderr()}") from None

    def kill(self):
        """Stops the program and whatever it started in its process group."""
        return _stop_process_group(self.popen, timeout=2.0)

    def stdout(self):
        return _tail(self.stdout_path, lines=200)

    def stderr(self):
        return _tail(self.stderr_path, lines=200)


class FakeCommand:
    """An executable put first on the started programs' PATH that records its calls."""

    def __init__(self, folder, name):
        self.name = name
        self.path = os.path.join(folder, name)
        self.calls_folder = os.path.join(folder, f"{name}.calls")
        os.makedirs(self.calls_folder, exist_ok=True)
        with open(self.path, "w") as script:
            # One file per call, its arguments separated by NUL, renamed into place whole.
            script.write("#!/bin/sh\n"
                         f"dir='{self.calls_folder}'\n"
                         "tmp=\"$dir/.$$\"\n"
                         "printf '%s\\0' \"$@\" > \"$tmp\"\n"
                         "mv \"$tmp\" \"$dir/call-$(date +%s%N)-$$\"\n")
        os.chmod(self.path, 0o755)

    def calls(self):
        """The argument lists of the calls so far, oldest first."""
        result = []
        for name in sorted(os.listdir(self.calls_folder)):
            if name.startswith("call-"):
                with open(os.path.join(self.calls_folder, name), "rb") as file:
                    data = file.read().decode("utf-8", "replace")
                result.append(data.split("\0")[:-1])
        return result


# ---------------------------------------------------------------------------------------------
# Pictures


class Image:
    """An RGB picture read from a binary PPM."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels  # bytes, 3 per pixel, rows top to bottom

    @classmethod
    def from_ppm(cls, data):
        fields = []
        position = 0
        while len(fields) < 4:  # magic, width, height, maxval; comments start with '#'
            match = re.compile(rb"\s*(#[^\n]*\n|\S+)").match(data, position)
            if not match:
                raise DesktopError("screenshot is not a PPM picture")
            position = match.end()
            if not match.group(1).startswith(b"#"):
                fields.append(match.group(1))
        if fields[0] != b"P6" or fields[3] != b"255":
            raise DesktopError(f"expected an 8-bit P6 PPM, got {fields[0]!r} max {fields[3]!r}")
        width, height = int(fields[1]), int(fields[2])
        pixels = data[position + 1:position + 1 + 3 * width * height]
        if len(pixels) != 3 * width * height:
            raise DesktopError(f"PPM of {width}x{height} holds only {len(pixels)} bytes")
        return cls(width, height, pixels)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x},{y}) outside a {self.width}x{self.height} picture")
        offset = 3 * (y * self.width + x)
        return tuple(self.pixels[offset:offset + 3])

    def crop(self, geometry):
        x, y, width, height = geometry
        starts = [3 * ((y + row) * self.width + x) for row in range(height)]
        rows = [self.pixels[start:start + 3 * width] for start in starts]
        return Image(width, height, b"".join(rows))

    def share(self, predicate):
        """The fraction of pixels whose (r, g, b) satisfies predicate."""
        count = sum(1 for i in range(0, len(self.pixels), 3)
                    if predicate(tuple(self.pixels[i:i + 3])))
        return count / (self.width * self.height)

    def scaled(self, factor):
        """The picture enlarged factor times, each pixel a square (for people to look at)."""
        rows = []
        for row in range(self.height):
            line = self.pixels[3 * row * self.width:3 * (row + 1) * self.width]
            wide = b"".join(line[i:i + 3] * factor for i in range(0, len(line), 3))
            rows.extend([wide] * factor)
        return Image(self.width * factor, self.height * factor, b"".join(rows))

    def save_png(self, path):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        stride = 3 * self.width
        raw = b"".join(b"\0" + self.pixels[row * stride:(row + 1) * stride]
                       for row in range(self.height))
        with open(path, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n"
                       + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height,
                                                    8, 2, 0, 0, 0))  # 8-bit RGB
                       + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------
# X11 selections (no command-line tool tells who owns one)


class _XSelections:
    def __init__(self, display_name):
        self._x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XInternAtom.restype = ctypes.c_ulong
        self._x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self._x.XGetSelectionOwner.restype = ctypes.c_ulong
        self._x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display_name = display_name.encode()

    def owner(self, selection):
        """The window owning the selection, 0 when none does."""
        display = self._x.XOpenDisplay(self._display_name)
        if not display:
            raise DesktopError(f"cannot open X display {self._display_name.decode()}")
        try:
            atom = self._x.XInternAtom(display, selection.encode(), 0)
            return self._x.XGetSelectionOwner(display, atom)
        finally:
            self._x.XCloseDisplay(display)


# ---------------------------------------------------------------------------------------------
# Sound


class Recording:
    """What the null sink played while a `Desktop.record_sound()` block ran.

    The sink's monitor delivers nothing while nothing plays, so the recording holds only the
    stretches in which something played (silence included).
    """

    RATE = 44100
    BLOCK = 441  # 10 ms

    def __init__(self, path):
        self.path = path
        self.stats = {}
        self.samples = array.array("h")  # mono, RATE per second, -32768 to 32767

    @property
    def max_amplitude(self):
        return max(abs(self.stats.get("Maximum amplitude", 0.0)),
                   abs(self.stats.get("Minimum amplitude", 0.0)))

    def audible(self, threshold=0.01):
        return self.max_amplitude > threshold

    @staticmethod
    def _is_loud(block, threshold):
        limit = threshold * 32768
        return max(block) > limit or -min(block) > limit

    def _loud_blocks(self, threshold):
        for start in range(0, len(self.samples) - self.BLOCK + 1, self.BLOCK):
            block = self.samples[start:start + self.BLOCK]
            if self._is_loud(block, threshold):
                yield block

    def sounding_seconds(self, threshold=0.05):
        """How long the sound was louder than threshold (of full scale), in 10 ms steps."""
        return sum(1 for _ in self._loud_blocks(threshold)) * self.BLOCK / self.RATE

    def bursts(self, gap=0.3, threshold=0.05):
        """The separate sounds in the recording: stretches louder than threshold with less than
        gap seconds of quiet inside. Each is a Recording of its own, with start (seconds into
        this recording) and duration."""
        blocks = [index for index, start in
                  enumerate(range(0, len(self.samples) - self.BLOCK + 1, self.BLOCK))
                  if self._is_loud(self.samples[start:start + self.BLOCK], threshold)]
        quiet_blocks = gap * self.RATE / self.BLOCK
        groups = []
        for index in blocks:
            if groups and index - groups[-1][1] <= quiet_blocks:
                groups[-1][1] = index
            else:
                groups.append([index, index])
        result = []
        for first, last in groups:
            burst = Recording(self.path)
            burst.samples = self.samples[first * self.BLOCK:(last + 1) * self.BLOCK]
            burst.stats = {"Maximum amplitude": max(burst.samples) / 32768,
                           "Minimum amplitude": min(burst.samples) / 32768}
            burst.start = first * self.BLOCK / self.RATE
            burst.duration = (last + 1 - first) * self.BLOCK / self.RATE
            result.append(burst)
        return result

    def amplitude_at(self, frequency, threshold=0.05):
        """The mean amplitude (of full scale) at that frequency, over the recording's 100 ms
        stretches louder than threshold; 0 when none is. Tells two tones apart."""
        window = self.RATE // 10
        coefficient = 2 * math.cos(2 * math.pi * frequency / self.RATE)
        amplitudes = []
        for start in range(0, len(self.samples) - window + 1, window):
            block = self.samples[start:start + window]
            if not self._is_loud(block, threshold):
                continue
            before = earlier = 0.0  # Goertzel's filter
            for sample in block:
                before, earlier = sample + coefficient * before - earlier, before
            power = before * before + earlier * earlier - coefficient * before * earlier
            amplitudes.append(2 * math.sqrt(max(power, 0.0)) / window / 32768)
        return sum(amplitudes) / len(amplitudes) if amplitudes else 0.0

    def _analyse(self, env):
        result = subprocess.run(["sox", self.path, "-n", "stat"], env=env, capture_output=True,
                                text=True, timeout=COMMAND_TIMEOUT)
        if result.returncode != 0:
            raise DesktopError(f"sox could not read the recording {self.path}: {result.stderr}")
        for line in result.stderr.splitlines():
            name, _, value = line.partition(":")
            with contextlib.suppress(ValueError):
                self.stats[" ".join(name.split())] = float(value)  # "RMS     amplitude"
        raw = subprocess.run(["sox", self.path, "-t", "raw", "-e", "signed-integer", "-b", "16",
                              "-L", "-c", "1", "-r", str(self.RATE), "-"], env=env,
                             capture_output=True, timeout=COMMAND_TIMEOUT)
        if raw.returncode != 0:
            raise DesktopError(f"sox could not convert the recording {self.path}: "
                               f"{raw.stderr.decode(errors='replace')}")
        self.samples = array.array("h", raw.stdout[:len(raw.stdout) // 2 * 2])
        if sys.byteorder == "big":
            self.samples.byteswap()


# ---------------------------------------------------------------------------------------------
# A clock set ahead


class FakeClock:
    """The started program's wall clock, set ahead of the real one by libfaketime.

        clock = desktop.fake_clock()
        program = desktop.start_in_tray(env=clock.env())
        clock.set_ahead(54)                # a 1-minute countdown just started ends in ~6 s
        clock.wait_until_shown(clock_label)

    libfaketime reads the offset from a file and reads it again at most once a second, so a
    change shows within about a second. Whole seconds keep the program's tick where it was in
    the second. Only the wall clock moves: Qt's timers run on the monotonic clock, left real.
    """

    def __init__(self, path):
        self.path = path
        self.ahead = 0
        self._write()

    def _write(self):
        with open(self.path + ".new", "w") as file:
            file.write(f"{self.ahead:+d}\n")
        os.replace(self.path + ".new", self.path)

    def env(self, env=None):
        """Variables that run a started program on this clock (for start_program's env)."""
        return dict(env or {}, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME=None,
                    FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_CACHE_DURATION="1",
                    FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE=None)

    def set_ahead(self, seconds):
        self.ahead = int(seconds)
        self._write()

    def now(self):
        """The program's wall-clock time, as time.time() would give it there."""
        return time.time() + self.ahead

    def real_time_of(self, text):
        """The real wall-clock moment at which the program's clock turns to text (the nearest
        such moment, up to half a day away)."""
        real = time.time()
        fake = real + self.ahead
        return real - fake % 1 + seconds_between(clock_seconds(text), local_seconds(fake))

    def wait_until_shown(self, clock_label, timeout=5.0):
        """Waits until the program's clock label shows the time this far ahead."""
        def offset():
            shown = clock_seconds(clock_label.name)
            return seconds_between(shown, local_seconds(time.time() + self.ahead))

        # Read just before the label turns to the next second, it is one second behind.
        wait_for(offset, lambda seen: seen in (0, -1), timeout, interval=0.1,
                 expected=f"the program's clock label {self.ahead:+d} s off the real clock "
                          "(shown minus expected, in seconds)")


# ---------------------------------------------------------------------------------------------
# Accessibility


class Node:
    """One accessible object of a program, read afresh over AT-SPI on every access."""

    def __init__(self, accessible, atspi):
        self.accessible = accessible
        self._atspi = atspi

    @property
    def role(self):
        return self.accessible.get_role_name()

    @property
    def name(self):
        return self.accessible.get_name() or ""

    @property
    def description(self):
        return self.accessible.get_description() or ""

    @property
    def states(self):
        return {self._atspi.StateType(state).value_nick
                for state in self.accessible.get_state_set().get_states()}

    @property
    def showing(self):
        return "showing" in self.states

    @property
    def visible(self):
        return "visible" in self.states

    @property
    def enabled(self):
        return "enabled" in self.states

    @property
    def checked(self):
        return "checked" in self.states

    @property
    def text(self):
        """The text interface's content where there is one, else the name."""
        text = self.accessible.get_text_iface()
        if text is None:
            return self.name
        return text.get_text(0, text.get_character_count())

    def children(self):
        return [Node(self.accessible.get_child_at_index(index), self._atspi)
                for index in range(self.accessible.get_child_count())]

    def descendants(self):
        pending = self.children()
        while pending:
            node = pending.pop(0)
            yield node
            pending.extend(node.children())

    def actions(self):
        return [self.accessible.get_action_name(index)
                for index in range(self.accessible.get_n_actions())]

    def extents(self):
        """The node's place on the screen as a Geometry."""
        rect = self.accessible.get_extents(self._atspi.CoordType.SCREEN)
        return Geometry(rect.x, rect.y, rect.width, rect.height)

    def centre(self):
        rect = self.extents()
        return rect.x + rect.width // 2, rect.y + rect.height // 2

    def press(self, action=0):
        """Runs an action (by index or name; the first is the press of a button).

        The call returns when the program's handler does: for a control whose handler opens a
        modal box, click it with Desktop.click_node instead.
        """
        index = self.actions().index(action) if isinstance(action, str) else action
        if not self.accessible.do_action(index):
            raise AssertionError(f"expected action {action!r} of {self} to run; it was refused")

    def search(self, role=None, name=None, description=None):
        """All descendants matching every given criterion (a string or a compiled regex)."""
        def matches(value, wanted):
            if wanted is None:
                return True
            if hasattr(wanted, "fullmatch"):
                return bool(wanted.fullmatch(value))
            return value == wanted

        return [node for node in self.descendants()
                if matches(node.role, role) and matches(node.name, name)
                and matches(node.description, description)]

    def find(self, role=None, name=None, description=None, timeout=5.0):
        """The one descendant matching; waits for it to appear."""
        wanted = ", ".join(f"{key} {value!r}" for key, value in
                           (("role", role), ("name", name), ("description", description))
                           if value is not None)

        def found():
            nodes = self.search(role, name, description)
            if len(nodes) > 1:
                raise AssertionError(f"{len(nodes)} nodes match: {nodes}")
            return nodes[0] if nodes else None

        return wait_for(found, lambda node: node is not None, timeout,
                        expected=f"one accessible node with {wanted} under {self}")

    def __repr__(self):
        try:
            return f"<{self.role} {self.name!r}>"
        except Exception:
            return "<gone accessible node>"


class Accessibility:
    """The accessibility tree of the desktop's programs (gi.repository.Atspi)."""

    def __init__(self):
        with warnings.catch_warnings():  # gi's importer warns about its own loader
            warnings.simplefilter("ignore", ImportWarning)
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
        self.atspi = Atspi
        Atspi.init()
        self._shown = []  # accessibles that became showing, in the order of their events
        self._listener = Atspi.EventListener.new(self._on_showing)
        self._listener.register("object:state-changed:showing")

    def _on_showing(self, event):
        if event.detail1:
            self._shown.append(event.source)

    def pump(self):
        """Takes in the events that arrived (they come through GLib's main loop)."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def mark(self):
        """A point in the stream of showing events, for wait_until_shown."""
        self.pump()
        return len(self._shown)

    def wait_until_shown(self, mark, role, pid=None, timeout=5.0):
        """The first node of that role shown after mark (by its pid's program, if given).

        Popup menus are not children of their application: only this event tells of them.
        """
        def shown():
            self.pump()
            for accessible in self._shown[mark:]:
                with contextlib.suppress(Exception):  # gone again already
                    if accessible.get_role_name() == role and \
                            (pid is None or accessible.get_process_id() == pid):
                        accessible.get_application().set_cache_mask(self.atspi.Cache.NONE)
                        return Node(accessible, self.atspi)
            return None

        return wait_for(shown, lambda node: node is not None, timeout,
                        expected=f"a {role} shown by pid {pid}")

    def applications(self):
        desktop = self.atspi.get_desktop(0)
        return [desktop.get_child_at_index(index) for index in range(desktop.get_child_count())]

    def application(self, pid=None, name=None, timeout=10.0):
        """The application node of the program with that process id (or name)."""
        def find():
            self.pump()
            for app in self.applications():
                if app is None:
                    continue
                if (pid is None or app.get_process_id() == pid) and \
                        (name is None or app.get_name() == name):
                    # Read everything afresh: the cache would need a running GLib main loop.
                    app.set_cache_mask(self.atspi.Cache.NONE)
                    return Node(app, self.atspi)
            return None

        def seen():
            return [(app.get_name(), app.get_process_id()) for app in self.applications() if app]

        try:
            return wait_for(find, lambda node: node is not None, timeout,
                            expected=f"an accessible application with pid {pid} name {name}")
        except AssertionError as error:
            raise AssertionError(f"{error}; applications on the bus: {seen()}") from None


# ---------------------------------------------------------------------------------------------
# The desktop


class Desktop:
    """The virtual desktop; use it as a context manager."""

    def __init__(self, tray=True, sound=True, accessibility=True):
        self.tray = tray
        self.sound = sound
        self.want_accessibility = accessibility
        self.folder = None
        self.display = None
        self.bus_address = None
        self.a11y_bus_address = None
        self.pulse_server = None
        self.accessibility = None
        self.env = None
        self._processes = []  # (name, Popen), in start order
        self._programs = []
        self._saved_environ = {}
        self._saved_sigterm = None
        self._last_right_click = 0.0

    # -- lifecycle --------------------------------------------------------------------------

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
        _remove_orphaned_folders()
        self.folder = tempfile.mkdtemp(prefix=FOLDER_PREFIX)
        with open(self.path("owner.pid"), "w") as owner:
            owner.write(str(os.getpid()))
        for sub in ("run", "cache", "config", "home", "xdg-config-dirs", "logs", "fakebin"):
            os.makedirs(self.path(sub), mode=0o700)
        self._write_pulse_client_config()
        self.env = self._base_env()
        self._start_bus()
        self._start_display()
        self._start_window_manager()
        if self.tray:
            self.start_tray()
        if self.want_accessibility:
            self._start_accessibility()
        if self.sound:
            self._start_sound()

    def _stop(self):
        for program in reversed(self._programs):
            program.kill()
        self._programs.clear()
        for name, process in reversed(self._processes):
            _stop_process_group(process)
        self._processes.clear()
        for key, value in self._saved_environ.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self._saved_environ.clear()
        if self._saved_sigterm is not None:
            signal.signal(signal.SIGTERM, self._saved_sigterm)
            self._saved_sigterm = None
        if self.folder and not os.environ.get(KEEP_VARIABLE):
            shutil.rmtree(self.folder, ignore_errors=True)
        elif self.folder:
            with contextlib.suppress(OSError):
                os.remove(self.path("owner.pid"))  # kept on purpose: not an orphan
            print(f"harness: kept {self.folder}")

    def _catch_sigterm(self):
        # A test stopped with SIGTERM still runs its clean-up.
        def stop(signum, frame):
            raise SystemExit(f"stopped by signal {signum}")

        with contextlib.suppress(ValueError):  # only possible in the main thread
            self._saved_sigterm = signal.signal(signal.SIGTERM, stop)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def _base_env(self):
        env = {key: value for key, value in os.environ.items() if key not in _FOREIGN_VARIABLES}
        self.pulse_server = f"unix:{self.path('pa.sock')}"  # nothing listens when sound=False
        env.update(HOME=self.path("home"), XDG_RUNTIME_DIR=self.path("run"),
                   XDG_CACHE_HOME=self.path("cache"), XDG_CONFIG_HOME=self.path("config"),
                   PULSE_SERVER=self.pulse_server)
        return env

    def _set_environ(self, **values):
        """Sets variables in this process, for the accessibility library; undone at the end."""
        for key, value in values.items():
            self._saved_environ.setdefault(key, os.environ.get(key))
            os.environ[key] = value

    def _write_pulse_client_config(self):
        # No client started here may spawn a sound server of its own.
        os.makedirs(self.path("config", "pulse"))
        with open(self.path("config", "pulse", "client.conf"), "w") as conf:
            conf.write("autospawn = no\n")

    def _spawn(self, name, argv, env=None):
        log = self.path("logs", f"{name}.log")
        try:
            process = _spawn(argv, env or self.env, log)
        except FileNotFoundError:
            raise DesktopError(f"{argv[0]} is not installed; run scripts/install-deps.sh "
                               "(the packages are listed in scripts/packages/)") from None
        self._processes.append((name, process))
        return process

    def _wait_up(self, name, process, check, what):
        """Waits until check() holds; fails at once if the process ends first."""
        def probe():
            if process.poll() is not None:
                return "ended"
            return "up" if check() else None

        try:
            state = wait_for(probe, timeout=START_TIMEOUT, interval=0.05, expected=what)
        except AssertionError as error:
            state = str(error)
        if state == "ended":
            state = f"{name} ended with status {process.returncode} before {what}"
        if state != "up":
            raise DesktopError(f"{name} did not come up: {state}\n"
                               f"--- {name} log:\n{_tail(self.path('logs', name + '.log'))}")

    def run(self, argv, check=True, timeout=COMMAND_TIMEOUT, env=None, cwd=None):
        """Runs a helper command on this desktop (in cwd, if given) and returns its standard
        output."""
        try:
            result = subprocess.run(argv, env=env or self.env, capture_output=True, text=True,
                                    timeout=timeout, cwd=cwd)
        except subprocess.TimeoutExpired:
            raise DesktopError(f"{' '.join(argv)} did not finish within {timeout:g} s") from None
        if check and result.returncode != 0:
            raise DesktopError(f"{' '.join(argv)} failed with status {result.returncode}: "
                               f"{result.stderr.strip()}")
        return result.stdout

    def _succeeds(self, argv, env=None):
        return subprocess.run(argv, env=env or self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=COMMAND_TIMEOUT).returncode == 0

    # -- the pieces --------------------------------------------------------------------------

    def _start_bus(self):
        socket = self.path("bus")
        address = f"unix:path={socket}"
        bus = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", f"--address={address}"])
        self._wait_up("dbus", bus, lambda: os.path.exists(socket) and self._succeeds(
            ["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"]),
            f"the session bus to answer at {address}")
        self.bus_address = address
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self._set_environ(DBUS_SESSION_BUS_ADDRESS=address)

    def _display_candidates(self):
        # Two test processes at once start apart, and each walks on past numbers in use.
        first = 20 + (os.getpid() * 7) % 300
        return [20 + (first - 20 + step) % 300 for step in range(300)]

    def _start_display(self):
        failures = []
        for number in self._display_candidates():
            if (os.path.exists(f"/tmp/.X11-unix/X{number}")
                    or os.path.exists(f"/tmp/.X{number}-lock")):
                continue
            display = f":{number}"
            name = f"xvfb{number}"
            server = self._spawn(name, ["Xvfb", display, "-screen", "0",
                                        f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp",
                                        "-dpi", "96", "-noreset"])
            env = dict(self.env, DISPLAY=display)

            def ours_and_answering():
                # The lock file names the server that won the number; another one starting at
                # the same moment loses and ends, and we try the next number.
                with open(f"/tmp/.X{number}-lock") as lock:
                    if int(lock.read().strip()) != server.pid:
                        return False
                return self._succeeds(["xdpyinfo"], env=env)

            try:
                self._wait_up(name, server, ours_and_answering, f"Xvfb to answer on {display}")
            except DesktopError as error:
                failures.append(str(error).splitlines()[0])
                _stop_process_group(server)
                self._processes.remove((name, server))
                if len(failures) >= 10:
                    break
                continue
            self.display = display
            self.env["DISPLAY"] = display
            self._set_environ(DISPLAY=display)
            return
        raise DesktopError("found no free X display number; tried: " + "; ".join(failures))

    def _start_window_manager(self):
        wm = self._spawn("openbox", ["openbox", "--sm-disable"])
        self._wait_up("openbox", wm, lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
            "openbox to set _NET_SUPPORTING_WM_CHECK on the root window")

    def start_tray(self):
        """Starts trayer as the notification area (done by the Desktop unless tray=False)."""
        tray = self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                      "--widthtype", "request", "--height", "24",
                                      "--SetDockType", "true", "--transparent", "false"])
        selections = _XSelections(self.display)
        self._wait_up("trayer", tray, lambda: selections.owner("_NET_SYSTEM_TRAY_S0") != 0,
                      "trayer to own the _NET_SYSTEM_TRAY_S0 selection")
        return tray

    def tray_running(self):
        """Whether a notification area owns the system tray selection."""
        return _XSelections(self.display).owner("_NET_SYSTEM_TRAY_S0") != 0

    def stop_tray(self, kill=False):
        """Stops trayer (by SIGTERM, or SIGKILL as in a crash), so that no notification area is
        left."""
        for name, process in reversed(self._processes):
            if name == "trayer":
                if kill:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(process.pid, signal.SIGKILL)
                _stop_process_group(process)
                self._processes.remove((name, process))
        selections = _XSelections(self.display)
        wait_for(lambda: selections.owner("_NET_SYSTEM_TRAY_S0"), lambda owner: owner == 0,
                 expected="no owner of _NET_SYSTEM_TRAY_S0 after trayer stopped")

    def _start_accessibility(self):
        launcher = self._spawn("at-spi-bus-launcher",
                               ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                "--a11y=1"])

        def owned():
            # Asked before the launcher owns the name, the bus would start a second launcher
            # from its service file, and ours would give up and end.
            return "true" in self.run(["dbus-send", "--session", "--print-reply=literal",
                                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.a11y.Bus"])

        def address():
            return self.run(["dbus-send", "--session", "--print-reply=literal",
                             "--dest=org.a11y.Bus", "/org/a11y/bus",
                             "org.a11y.Bus.GetAddress"]).strip()

        self._wait_up("at-spi-bus-launcher", launcher, owned,
                      "at-spi-bus-launcher to own org.a11y.Bus on the session bus")
        self._wait_up("at-spi-bus-launcher", launcher, address,
                      "org.a11y.Bus to give the accessibility bus address")
        self.a11y_bus_address = address()
        # Only for this process: a Qt 6.4 program given AT_SPI_BUS_ADDRESS connects to that bus
        # but never registers with the registry, so it would stay out of the tree.
        self._set_environ(AT_SPI_BUS_ADDRESS=self.a11y_bus_address)
        if Desktop._accessibility_bound:
            raise DesktopError("this process already used the accessibility bus of an earlier "
                               "Desktop; run one Desktop per test process")
        Desktop._accessibility_bound = True
        self.accessibility = Accessibility()
        # Asking for the desktop activates the registry daemon on the accessibility bus.
        self._wait_up("at-spi-bus-launcher", launcher,
                      lambda: self.accessibility.atspi.get_desktop(0) is not None
                      and self.accessibility.atspi.get_desktop(0).get_child_count() >= 0,
                      "the accessibility registry to answer")

    _accessibility_bound = False

    def _start_sound(self):
        socket = self.path("pa.sock")
        env = {key: value for key, value in self.env.items() if key != "DISPLAY"}
        env.update(HOME=self.path("home"), XDG_RUNTIME_DIR=self.path("run"),
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.pop("PULSE_SERVER", None)
        pulse = self._spawn("pulseaudio", [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            f"--load=module-null-sink sink_name={SINK_NAME}",
            f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"], env=env)
        self._wait_up("pulseaudio", pulse, lambda: f"Default Sink: {SINK_NAME}" in self.run(
            ["pactl", "info"], check=False), f"pactl info to name {SINK_NAME} the default sink")

    # -- programs ----------------------------------------------------------------------------

    def fake_command(self, name):
        """Puts a recording stand-in for the command first on the started programs' PATH."""
        return FakeCommand(self.path("fakebin"), name)

    def program_env(self, env=None):
        result = dict(self.env)
        result.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                      QT_ACCESSIBILITY="1", XDG_CONFIG_DIRS=self.path("xdg-config-dirs"),
                      PATH=self.path("fakebin") + os.pathsep + self.env.get("PATH", ""))
        for key, value in (env or {}).items():
            if value is None:
                result.pop(key, None)
            else:
                result[key] = value
        return result

    def start_program(self, cwd=None, env=None, args=(), binary=None):
        """Starts the program under test (STEEPORA_BIN) on this desktop.

        cwd: its working folder, by default a new empty one; env: variables to add, or to
        remove with the value None.
        """
        binary = binary or os.environ.get("STEEPORA_BIN")
        if not binary or not os.access(binary, os.X_OK):
            raise DesktopError(f"expected the program's path in STEEPORA_BIN, got {binary!r}")
        index = len(self._programs) + 1
        if cwd is None:
            cwd = self.path(f"work{index}")
            os.makedirs(cwd)
        stdout_path = self.path("logs", f"program{index}.out")
        stderr_path = self.path("logs", f"program{index}.err")
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            popen = subprocess.Popen([binary, *args], cwd=cwd, env=self.program_env(env),
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                     start_new_session=True, preexec_fn=_die_with_parent)
        program = Program(popen, cwd, stdout_path, stderr_path)
        self._programs.append(program)
        return program

    def start_in_tray(self, cwd=None, env=None, binary=None):
        """Starts the program and waits until it lives in the tray: its main window shown, then
        hidden by the first tick, and its icon embedded in trayer.

        Returns the Program with more attributes: window (the main window's id), app (its
        accessible application), icon (the tray icon's window id), and the accessibles
        clock_label (TimeS), end_label (ETIME) and start_stop (STB).
        """
        program = self.start_program(cwd=cwd, env=env, binary=binary)
        program.window = self.find_window(MAIN_TITLE, pid=program.pid)
        wait_for(lambda: self.is_viewable(program.window), lambda viewable: not viewable,
                 timeout=5.0, expected="the main window to hide itself on the first tick")
        program.icon = self.find_tray_icon(program.pid)
        program.app = app = self.accessibility.application(pid=program.pid)
        program.clock_label = app.find(role="label", description="Aktuelle Uhrzeit")
        program.end_label = app.find(role="label", description="Endzeit des Countdowns")
        program.start_stop = app.find(role="push button", name=re.compile("Start|Stop"))
        return program

    def show_main_window(self, program):
        """Shows the hidden main window of a start_in_tray program by the tray menu's "Options"."""
        self.choose_from_tray_menu(program.pid, "Options")
        wait_for(lambda: self.is_viewable(program.window), timeout=3.0,
                 expected="the main window shown by 'Options'")

    # -- the alarm ---------------------------------------------------------------------------

    def end_time_shown(self, program, now=time.time):
        """The end time ETIME shows for a 1-minute countdown started just now, by the clock now()
        (a tick may pass before ETIME turns from an earlier countdown's end)."""
        def a_minute_ahead(text):
            return bool(CLOCK_TEXT.fullmatch(text)) and 59 <= seconds_between(
                clock_seconds(text), local_seconds(now())) <= 61

        return wait_for(lambda: program.end_label.name, a_minute_ahead, timeout=3.0,
                        expected="ETIME to show an end time a minute from now")

    def start_countdown_ending_soon(self, program, clock, lead=4.0, start=None):
        """Starts a 1-minute countdown, by start() or else by the tray menu's "Start", and sets
        the program's FakeClock ahead so that it ends about lead seconds later.

        Returns the real moment (as time.time()) at which the end second begins.
        """
        if start is None:
            self.choose_from_tray_menu(program.pid, "Start")
        else:
            start()
        end_text = self.end_time_shown(program, clock.now)
        clock.set_ahead(clock.ahead + round(60 - lead))
        clock.wait_until_shown(program.clock_label)
        end_at = clock.real_time_of(end_text)
        if not 0.5 < end_at - time.time() <= lead + 1.0:
            raise AssertionError(f"expected the end {end_text} about {lead:g} s away, it is "
                                 f"{end_at - time.time():.1f} s away")
        return end_at

    def wait_for_notice(self, program, end_at, late=5.0):
        """Waits for the notice of an alarm whose end second begins at end_at (a real time);
        returns watch_for_window's (window id, missed, seen)."""
        return self.watch_for_window(NOTICE_TITLE, program.pid,
                                     timeout=end_at - time.time() + late)

    def close_notice(self, program):
        notice = program.app.find(role="dialog", name=NOTICE_TITLE)
        self.click_node(notice.find(role="push button", name="Schliessen"))
        wait_for(lambda: self.visible_window_ids(NOTICE_TITLE, program.pid),
                 lambda ids: not ids, expected="the notice closed by 'Schliessen'")

    def fake_clock(self):
        """A FakeClock for programs started with its env(), 0 s ahead to begin with."""
        return FakeClock(self.path(f"faketime-{time.monotonic_ns()}.rc"))

    def start_helper(self, name, argv):
        """Starts another program on this desktop (a window to lie under the program's, say);
        it is stopped when the Desktop ends, or earlier by stop_helper."""
        return self._spawn(name, argv)

    def stop_helper(self, process):
        for entry in list(self._processes):
            if entry[1] is process:
                _stop_process_group(process)
                self._processes.remove(entry)

    # -- windows -----------------------------------------------------------------------------

    def visible_window_ids(self, title, pid=None):
        """Ids of the viewable windows with exactly that title: one quick search, so it can be
        polled often (tray icons are not left out, unlike windows())."""
        argv = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            argv += ["--pid", str(pid)]
        argv += ["--name", f"^{re.escape(title)}$"]
        return [int(line) for line in self.run(argv, check=False).split()
                if self.window_title(int(line)) == title]

    def watch_for_window(self, title, pid=None, timeout=10.0, interval=0.02):
        """Polls until a window with that title is viewable and tells when that happened.

        Returns (window id, missed, seen): real wall-clock times (time.time()) at which the last
        search that did not find it began and the first one that did ended; the window was
        mapped in between.
        """
        deadline = time.monotonic() + timeout
        while True:
            missed = time.time()
            ids = self.visible_window_ids(title, pid)
            if ids:
                return ids[0], missed, time.time()
            if time.monotonic() >= deadline:
                raise AssertionError(f"timed out after {timeout:g} s waiting for a viewable window "
                                     f"titled {title!r} of pid {pid}")
            time.sleep(interval)

    def stacking(self):
        """The managed windows from the bottom to the top (_NET_CLIENT_LIST_STACKING)."""
        output = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        return [int(part, 16) for part in re.findall(r"0x[0-9a-f]+", output)]

    def _search(self, pid=None, only_visible=True):
        argv = ["xdotool", "search"]
        if only_visible:
            argv.append("--onlyvisible")
        argv += ["--pid", str(pid)] if pid is not None else ["--name", "."]
        return [int(line) for line in self.run(argv, check=False).split()]

    def _ancestors(self, wid):
        """The windows above wid, its parent first, up to (without) the root window."""
        chain = []
        while True:
            tree = self._xwininfo(wid, "-tree")
            root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
            if parent == root:
                return chain
            wid = int(parent, 16)
            chain.append(wid)

    def _embedded_in_tray(self):
        """A test whether a window sits inside trayer (a tray icon) rather than on its own."""
        trayer = {int(line) for line in
                  self.run(["xdotool", "search", "--class", "trayer"], check=False).split()}
        return lambda wid: bool(trayer.intersection(self._ancestors(wid)))

    def windows(self, title=None, pid=None, only_visible=True):
        """Ids of the program windows (not tray icons) with exactly that title and pid."""
        in_tray = self._embedded_in_tray()
        return [wid for wid in self._search(pid, only_visible)
                if (title is None or self.window_title(wid) == title) and not in_tray(wid)]

    def find_window(self, title, pid=None, timeout=10.0, only_visible=True):
        """The one visible top-level window with that title (and pid); waits for it."""
        ids = wait_for(lambda: self.windows(title, pid, only_visible), bool, timeout,
                       expected=f"a {'visible ' if only_visible else ''}window titled {title!r}"
                                f" of pid {pid}")
        if len(ids) > 1:
            raise AssertionError(f"expected one window titled {title!r}, found {len(ids)}: {ids}")
        return ids[0]

    def tray_icons(self, pid):
        """Ids of the program's icon windows embedded in the notification area."""
        in_tray = self._embedded_in_tray()
        return [wid for wid in self._search(pid) if in_tray(wid)]

    def tray_icon_picture(self, pid):
        """What the program's tray icon shows on the screen now."""
        return self.screenshot().crop(self.window_geometry(self.find_tray_icon(pid)))

    def find_tray_icon(self, pid, timeout=10.0):
        icons = wait_for(lambda: self.tray_icons(pid), bool, timeout,
                         expected=f"a tray icon of pid {pid} embedded in trayer")
        if len(icons) > 1:
            raise AssertionError(f"expected one tray icon of pid {pid}, found {icons}")
        return icons[0]

    def open_tray_menu(self, pid, timeout=5.0, attempts=3):
        """Right-clicks the program's tray icon and returns the popup menu that opens."""
        for _ in range(attempts):
            icon = self.window_centre(self.find_tray_icon(pid))
            # A second right-click within half a second would count as a double click.
            time.sleep(max(0.0, self._last_right_click + 0.6 - time.monotonic()))
            mark = self.accessibility.mark()
            self.click(*icon, button=3)
            self._last_right_click = time.monotonic()
            menu = self.accessibility.wait_until_shown(mark, "popup menu", pid, timeout)
            # Seen about once in twenty starts, with two test processes at once: a menu opened
            # in the program's first second closes again within milliseconds. Open it anew.
            if self._stays_showing(menu):
                return menu
        raise AssertionError(f"expected the tray menu of pid {pid} to stay open; it closed "
                             f"again at once {attempts} times")

    @staticmethod
    def _stays_showing(node, period=0.3):
        settled = time.monotonic() + period
        while time.monotonic() < settled:
            if not node.showing:
                return False
            time.sleep(0.03)
        return True

    def read_tray_menu(self, pid):
        """Opens the tray menu, reads its items and closes it again with Escape.

        Returns {caption: (enabled, checked)} of its menu items (separators left out).
        """
        menu = self.open_tray_menu(pid)
        items = {item.name: (item.enabled, item.checked) for item in menu.children()
                 if item.role == "menu item"}
        self.key("Escape")
        wait_for(lambda: menu.showing, lambda showing: not showing,
                 expected="the tray menu closed by Escape")
        return items

    def choose_from_tray_menu(self, pid, caption):
        """Opens the tray menu and clicks the item with that caption."""
        menu = self.open_tray_menu(pid)
        self.click_menu_item(menu.find(role="menu item", name=caption))
        wait_for(lambda: menu.showing, lambda showing: not showing,
                 expected=f"the tray menu to close once {caption!r} was clicked")

    def click_menu_item(self, item):
        """Clicks a menu item once its menu highlights it under the mouse.

        A fresh popup menu ignores the mouse for a moment (a click then falls through), and a
        pointer resting on an item does not highlight it, so the pointer moves until it does.
        """
        x, y = item.centre()
        wiggle = iter(range(1_000_000))

        def hover():
            self.move_mouse(x, y + next(wiggle) % 2)
            return item.states

        wait_for(hover, lambda states: "focused" in states, timeout=3.0, interval=0.05,
                 expected=f"{item} highlighted under the mouse")
        self.click(x, y)

    def click_node(self, node, button=1):
        """Clicks the middle of an accessible node with the mouse."""
        self.click(*node.centre(), button=button)

    def window_centre(self, wid):
        geometry = self.window_geometry(wid)
        return geometry.x + geometry.width // 2, geometry.y + geometry.height // 2

    def window_title(self, wid):
        return self.run(["xdotool", "getwindowname", str(wid)]).rstrip("\n")

    def _xwininfo(self, wid, *options):
        return self.run(["xwininfo", "-id", str(wid), *options])

    def window_geometry(self, wid):
        """Absolute position and size of the window's own (client) area."""
        info = self._xwininfo(wid)

        def field(label):
            match = re.search(rf"^\s*{label}:\s*(-?\d+)", info, re.MULTILINE)
            if not match:
                raise DesktopError(f"xwininfo of {wid} has no {label!r}:\n{info}")
            return int(match.group(1))

        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def outer_geometry(self, wid):
        """Geometry of the window with the window manager's frame around it."""
        ancestors = self._ancestors(wid)
        return self.window_geometry(ancestors[-1] if ancestors else wid)

    def is_viewable(self, wid):
        return "Map State: IsViewable" in self._xwininfo(wid)

    def window_property(self, wid, name):
        """xprop's text of the property's value, None when the window lacks it."""
        output = self.run(["xprop", "-id", str(wid), name], check=False)
        if "not found" in output or "no such atom" in output or "=" not in output:
            return None
        return output.split("=", 1)[1].strip()

    def frame_extents(self, wid):
        """(left, right, top, bottom) from _NET_FRAME_EXTENTS, None when not set."""
        value = self.window_property(wid, "_NET_FRAME_EXTENTS")
        return None if value is None else tuple(int(part) for part in value.split(","))

    def net_wm_state(self, wid):
        value = self.window_property(wid, "_NET_WM_STATE")
        return [] if not value else [part.strip() for part in value.split(",")]

    def activate(self, wid):
        self.run(["xdotool", "windowactivate", "--sync", str(wid)])

    def close_window(self, wid):
        """Asks the window to close, as the window manager's close command does."""
        self.run(["wmctrl", "-i", "-c", hex(wid)])

    # -- mouse and keyboard ------------------------------------------------------------------

    def move_mouse(self, x, y):
        # Not xdotool's --sync: it waits for ever when the pointer is already there.
        target = (min(max(x, 0), SCREEN_WIDTH - 1), min(max(y, 0), SCREEN_HEIGHT - 1))
        self.run(["xdotool", "mousemove", str(target[0]), str(target[1])])
        wait_for(self.mouse_position, lambda seen: seen == target, timeout=2.0, interval=0.005,
                 expected=f"the mouse pointer at {target}")

    def mouse_position(self):
        output = self.run(["xdotool", "getmouselocation", "--shell"])
        values = dict(line.split("=", 1) for line in output.split())
        return int(values["X"]), int(values["Y"])

    def click(self, x, y, button=1):
        self.move_mouse(x, y)
        self.run(["xdotool", "click", str(button)])

    def double_click(self, x, y, button=1):
        self.move_mouse(x, y)
        self.run(["xdotool", "click", "--repeat", "2", "--delay", "80", str(button)])

    def mouse_down(self, button=1):
        self.run(["xdotool", "mousedown", str(button)])

    def mouse_up(self, button=1):
        self.run(["xdotool", "mouseup", str(button)])

    def move_mouse_in_steps(self, start, end, steps=10, pause=0.03):
        (x0, y0), (x1, y1) = start, end
        for step in range(1, steps + 1):
            self.move_mouse(round(x0 + (x1 - x0) * step / steps),
                            round(y0 + (y1 - y0) * step / steps))
            time.sleep(pause)

    def drag(self, start, end, button=1, steps=10, pause=0.03):
        """Presses at start, moves to end in steps, releases there."""
        self.move_mouse(*start)
        self.mouse_down(button)
        try:
            time.sleep(pause)
            self.move_mouse_in_steps(start, end, steps, pause)
            time.sleep(pause)
        finally:
            self.mouse_up(button)

    def key(self, *keys, window=None):
        """Presses keys (xdotool names, e.g. "alt+F4"), in the given window if one is named."""
        if window is not None:
            self.activate(window)
        self.run(["xdotool", "key", *keys])

    # -- pictures and sound ------------------------------------------------------------------

    def screenshot(self):
        """The whole screen as an Image."""
        data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=COMMAND_TIMEOUT)
        if data.returncode != 0:
            raise DesktopError(f"import failed: {data.stderr.decode(errors='replace')}")
        return Image.from_ppm(data.stdout)

    @contextlib.contextmanager
    def record_sound(self, settle=1.5, warm_up=2.0):
        """Records the null sink while the block runs and for settle seconds after it.

        A sound played within about a second of parec's start goes missing, in part or whole:
        the block begins warm_up seconds after parec started.
        """
        if not self.sound:
            raise DesktopError("this Desktop runs no sound server (sound=False)")
        recording = Recording(self.path(f"recording-{time.monotonic_ns()}.wav"))
        recorder = self._spawn("parec", ["parec", "-d", f"{SINK_NAME}.monitor",
                                         "--latency-msec=20", "--file-format=wav",
                                         recording.path])
        try:
            wait_for(lambda: os.path.exists(recording.path) and recorder.poll() is None,
                     timeout=START_TIMEOUT, expected="parec to start recording")
            time.sleep(warm_up)
            yield recording
            time.sleep(settle)
        finally:
            recorder.send_signal(signal.SIGINT)  # parec then completes the WAV header
            try:
                recorder.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                _stop_process_group(recorder)
            self._processes.remove(("parec", recorder))
        recording._analyse(self.env)

    def artifact_path(self, name):
        """Where a test keeps a picture for people to look at (STEEPORA_ARTIFACTS)."""
        folder = os.environ.get("STEEPORA_ARTIFACTS") or os.path.join(os.getcwd(), "artifacts")
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, name)
