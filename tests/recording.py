"""The null sink's monitor recorded as it plays, and what a recording holds: its sounds, their
pieces and pitches."""

import array
import os
import re
import subprocess
import threading
import time
import wave

from common import stop, wait_for

RATE = 48000
SINK = "recorded"


class Monitor:
    """Records a sound server's null sink (its monitor) from now on, each block stamped with the
    monotonic time it arrived; `env` points at the server."""

    RATE = RATE

    def __init__(self, env):
        self.env = env
        self.samples = array.array("h")
        self.blocks = []  # (index after the block's last sample, monotonic time it arrived)
        self.lock = threading.Lock()
        self.recorder = subprocess.Popen(
            ["parec", "--device=%s.monitor" % SINK, "--rate=%d" % self.RATE, "--channels=1",
             "--format=s16le", "--latency-msec=10", "--raw"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # An idle null sink has rendered up to two seconds ahead; sound written meanwhile would
        # reach the monitor late. Once the recorder's short latency rules, sound arrives as played.
        if not wait_for(lambda: 0 <= self.latency_us() < 50000, 10, interval=0.05):
            self.close()
            raise RuntimeError("the null sink kept a long latency")
        self.mark = 0

    def _read(self):
        pending = b""
        while True:
            data = os.read(self.recorder.stdout.fileno(), 8192)
            if not data:
                return
            now = time.monotonic()
            data, pending = pending + data, b""
            if len(data) % 2:
                data, pending = data[:-1], data[-1:]
            with self.lock:
                self.samples.frombytes(data)
                self.blocks.append((len(self.samples), now))

    def latency_us(self):
        # Read in the untranslated words, whatever the user's language.
        sinks = subprocess.run(["pactl", "list", "sinks"], env=dict(self.env, LC_ALL="C"), capture_output=True,
                               text=True).stdout
        found = re.search(r"Latency: (\d+) usec", sinks)
        return int(found.group(1)) if found else -1

    def now_index(self):
        with self.lock:
            return len(self.samples)

    def start_recording(self):
        self.mark = self.now_index()

    def stop_recording(self):
        """What was recorded since start_recording, up to now."""
        asked = time.monotonic()
        wait_for(lambda: self.blocks and self.blocks[-1][1] > asked + 0.05, 2)  # the tail comes in
        return self.recording(self.mark)

    def recording(self, start=0, end=None):
        """The samples from index `start` to `end` (to now when None)."""
        with self.lock:
            end = len(self.samples) if end is None else end
            blocks = []
            for last, at in self.blocks:
                if last >= end:
                    blocks.append((end - start, at - (last - end) / self.RATE))
                    break
                if last > start:
                    blocks.append((last - start, at))
            return Recording(self.RATE, self.samples[start:end], blocks)

    def played_between(self, since, until):
        """What was played between two monotonic times (to the blocks they fall in)."""
        with self.lock:
            blocks = list(self.blocks)
        start = max([last for last, at in blocks if at < since], default=0)
        end = min([last for last, at in blocks if at >= until], default=None)
        return self.recording(start, end)

    def save(self, path, start=0):
        """The recording from index `start` on, as a WAV file."""
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(self.RATE)
            out.writeframes(self.recording(start).samples.tobytes())

    def close(self):
        stop(self.recorder)
        self.reader.join(5)
        self.recorder.stdout.close()


class Recording:
    """A mono 16-bit recording, cut into the sounds it holds; `blocks` tell when its samples came."""

    def __init__(self, rate, samples, blocks=()):
        self.rate = rate
        self.samples = samples
        self.blocks = list(blocks)

    def time_of(self, index):
        """The monotonic time at which sample `index` was played."""
        for end, arrived in self.blocks:
            if end > index:
                return arrived - (end - 1 - index) / self.rate
        raise IndexError(index)

    def sounds(self, threshold=500, gap_ms=60):
        """(start, end) sample ranges of the stretches above the threshold, split at silences."""
        gap = self.rate * gap_ms // 1000
        ranges, start, last_loud = [], None, None
        for index, sample in enumerate(self.samples):
            if abs(sample) >= threshold:
                if start is None:
                    start = index
                elif index - last_loud > gap:
                    ranges.append((start, last_loud + 1))
                    start = index
                last_loud = index
        if start is not None:
            ranges.append((start, last_loud + 1))
        return ranges

    def pieces(self, window_ms=20, tolerance=0.05, threshold=500):
        """(start, end, Hz) of each sound, a sound with a change of pitch giving one piece per pitch."""
        window = self.rate * window_ms // 1000
        pieces = []
        for start, end in self.sounds():
            for at in range(start, end - window + 1, window):
                if max(abs(v) for v in self.samples[at:at + window]) < threshold:
                    continue  # a short silence inside the sound ends the piece
                hz = self.frequency(at, at + window, trim=False)
                if pieces and pieces[-1][1] == at and abs(pieces[-1][2] - hz) <= tolerance * pieces[-1][2]:
                    pieces[-1][1] = at + window
                else:
                    pieces.append([at, at + window, hz])
            if pieces and pieces[-1][1] < end and end - pieces[-1][1] < window:
                pieces[-1][1] = end
        return [(start, end, self.frequency(start, end)) for start, end, _ in pieces if end - start > window]

    def describe(self):
        """The sounds and pieces in seconds and Hz, for a failure's message."""
        return "sounds %s; pieces %s" % (
            [(round(self.seconds(a), 3), round(self.seconds(b - a), 3)) for a, b in self.sounds()],
            [(round(self.seconds(a), 3), round(self.seconds(b - a), 3), round(hz)) for a, b, hz in self.pieces()])

    def seconds(self, samples):
        return samples / self.rate

    def frequency(self, start, end, trim=True):
        """Hz from the rising zero crossings of the range (of its middle, if trimmed). A period that
        spans a dropout (a starved stream on a busy machine) is left out, or it would lower the pitch."""
        if trim:
            start, end = start + (end - start) // 10, end - (end - start) // 10
        crossings = [i for i in range(start + 1, end) if self.samples[i - 1] < 0 <= self.samples[i]]
        periods = [b - a for a, b in zip(crossings, crossings[1:])]
        if not periods:
            return 0.0
        typical = sorted(periods)[len(periods) // 2]
        kept = [p for p in periods if p <= 1.5 * typical]
        return len(kept) * self.rate / sum(kept)
