"""Sound: the desktop's PulseAudio server with its null sink (a part of the desktop),
recordings of what it played, and the WAV files the tests give the program.

"sound.wav" in the tests is a 440 Hz tone (TONE); the program's own alert sound chimes at
988 Hz (ALERT), so a recording tells which of the two played.
"""

import array
import contextlib
import io
import math
import os
import signal
import subprocess
import sys
import time
import wave

from . import processes
from .parts import Part
from .processes import DesktopError
from .session import PULSE_SOCKET
from .waiting import COMMAND_TIMEOUT, START_TIMEOUT, STOP_TIMEOUT, wait_for

SINK_NAME = "test_sink"
TONE = 440  # Hz, the tests' sound.wav
ALERT = 988  # Hz, the chimes of the program's alert sound


def wav(samples=b"", rate=44100):
    """A 16-bit mono PCM WAV file holding samples (bytes, little-endian)."""
    data = io.BytesIO()
    with wave.open(data, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(samples)
    return data.getvalue()


def tone(seconds, frequency=TONE, rate=44100, amplitude=16000):
    """A WAV file of a sine tone."""
    samples = array.array("h", (round(amplitude * math.sin(2 * math.pi * frequency * i / rate))
                                for i in range(round(seconds * rate))))
    if sys.byteorder == "big":
        samples.byteswap()
    return wav(samples.tobytes(), rate)


class SoundServer(Part):
    """A PulseAudio server with a null sink at the session's sound socket, which the programs
    it starts use, and recordings of that sink. The desktop starts it (unless sound=False); a
    test can kill it and start it again while the program runs:

        server = desktop.sound_server
        server.kill()      # as a crash: SIGKILL, its socket left behind
        server.start()     # a new server at the same place
    """

    def __init__(self, session):
        super().__init__()
        self.session = session
        self.process = None
        self.starts = 0

    @property
    def running(self):
        return self.process is not None and self.process.poll() is None

    def start(self):
        session = self.session
        self.starts += 1
        env = {key: value for key, value in session.env.items()
               if key not in ("DISPLAY", "PULSE_SERVER")}
        env.update(HOME=session.path("home"), XDG_RUNTIME_DIR=session.path("run"),
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        name = "pulseaudio" if self.starts == 1 else f"pulseaudio-{self.starts}"
        self.process = session.spawn(name, [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            f"--load=module-null-sink sink_name={SINK_NAME}",
            f"--load=module-native-protocol-unix socket={session.path(PULSE_SOCKET)} "
            "auth-anonymous=1"], env=env)
        session.wait_up(name, self.process, lambda: f"Default Sink: {SINK_NAME}" in session.run(
            ["pactl", "info"], check=False), f"pactl info to name {SINK_NAME} the default sink")

    def kill(self):
        """Ends the server at once, as a crash would."""
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait(STOP_TIMEOUT)
        self.session.stop_helper(self.process)
        wait_for(lambda: self.session.run(["pactl", "info"], check=False),
                 lambda output: "Default Sink" not in output,
                 expected="no sound server answering after the kill")

    @contextlib.contextmanager
    def record(self, settle=1.5, warm_up=2.0):
        """Records the null sink's monitor (parec) while the block runs and for settle seconds
        after it; yields the Recording, which is read once the block has ended.

        A sound played within about a second of parec's start goes missing, in part or whole:
        the block begins warm_up seconds after parec started.
        """
        if not self.running:
            raise DesktopError("this desktop runs no sound server (sound=False, or killed)")
        session = self.session
        recording = Recording(session.path(f"recording-{time.monotonic_ns()}.wav"))
        recorder = session.spawn("parec", [
            "parec", "-d", f"{SINK_NAME}.monitor", "--latency-msec=20", "--file-format=wav",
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
                processes.stop_process_group(recorder)
            session.stop_helper(recorder)
        recording._analyse(session.env)


class Recording:
    """What the null sink played while a `record_sound()` block ran.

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


def play_until_heard(server, play, within, frequency=TONE):
    """Presses "Play" (an accessible button), recording each play on the SoundServer, until the
    sound at frequency is heard or within seconds have passed. Returns the seconds it took,
    None if never heard."""
    began = time.monotonic()
    while True:
        with server.record() as recording:
            pressed = time.monotonic()
            play.press()
        if heard(recording, frequency):
            return pressed - began
        if time.monotonic() - began >= within:
            return None
