"""A recording of the null sink's monitor that knows when each piece of it arrived.

parec writes raw samples as the sound server hands them over; watching the file grow tells,
for each chunk, the real time it arrived. A sound's onset is bounded by two arrivals: the last
chunk that came before its first sample, and the chunk that brought it. The sink renders a
chunk whole, up to its latency ahead of the clock, so the samples before the first sounding one
in its chunk tell nothing of when it was rendered: the chunk's arrival is the latest moment
at which the sound had reached the sink, and the arrival of the one before it, as near as the
recording tells, a moment at which it had not yet.

The null sink renders ahead by as much as its clients allow: with no client asking for a short
latency it works 2 s ahead, and a sound that starts then reaches the monitor up to 2 s late.
The recorder asks for 20 ms; give it WARM_UP seconds before the first sound to be timed.
"""

import os
import signal
import struct
import subprocess
import threading
import time

from steepora_e2e.processes import die_with_parent
from steepora_e2e.sound import SINK_NAME

RATE = 48000
BYTES_PER_SAMPLE = 2  # mono, signed 16 bit
WARM_UP = 3.0  # seconds until the sink runs at the recorder's latency
POLL_INTERVAL = 0.002  # seconds between two looks at the recording's size


class SinkRecording:
    def __init__(self, desktop, name):
        self.path = desktop.path(f"{name}-{time.monotonic_ns()}.raw")
        self._growth = []  # (time.time(), file size) whenever the size changed
        self._lock = threading.Lock()
        self._output = open(self.path, "wb")
        self.started = time.monotonic()
        self._parec = subprocess.Popen(
            ["parec", "-d", f"{SINK_NAME}.monitor", "--latency-msec=20", "--raw",
             "--format=s16le", f"--rate={RATE}", "--channels=1"],
            env=desktop.env, stdout=self._output, stderr=subprocess.DEVNULL,
            stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self._stopping = threading.Event()
        self._watcher = threading.Thread(target=self._watch, name="bench-sink", daemon=True)
        self._watcher.start()

    def _watch(self):
        while not self._stopping.wait(POLL_INTERVAL):
            self._poll()

    def _poll(self):
        """Notes the file's size when it changed."""
        size = os.fstat(self._output.fileno()).st_size
        with self._lock:
            if not self._growth or size != self._growth[-1][1]:
                self._growth.append((time.time(), size))

    def stop(self):
        self._stopping.set()
        self._watcher.join()
        self._poll()
        if self._parec.returncode is None:
            self._parec.send_signal(signal.SIGINT)
            try:
                self._parec.wait(5.0)
            except subprocess.TimeoutExpired:
                self._parec.kill()
                self._parec.wait()
        self._output.close()

    def mark(self):
        """A place in the recording: onset() looks for sound after it."""
        self._poll()
        with self._lock:
            return self._growth[-1][1]

    def onset(self, since=0, threshold=0.05):
        """(earliest, latest): the real times between which the first sample after since (a
        mark) above threshold (of full scale) reached the sink's monitor: the arrivals of the
        chunk before it and of its own chunk. None when the recording stayed silent."""
        with open(self.path, "rb") as file:
            file.seek(since)
            data = file.read()
        count = len(data) // BYTES_PER_SAMPLE
        limit = threshold * 32768
        samples = struct.unpack(f"<{count}h", data[:count * BYTES_PER_SAMPLE])
        first = next((index for index, value in enumerate(samples) if abs(value) > limit), None)
        if first is None:
            return None
        needed = since + (first + 1) * BYTES_PER_SAMPLE
        before = None
        with self._lock:
            growth = list(self._growth)
        for arrived, size in growth:
            if size >= needed:
                return (before, arrived)
            before = arrived
        return None
