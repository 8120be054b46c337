"""What the tests of the real program share: a virtual X display with a window manager, a sound
server with a null sink whose monitor is recorded, and the analysis of what was recorded."""

import array
import math
import os
import shutil
import subprocess
import tempfile
import time
import wave


def wait_for(condition, timeout, interval=0.02):
    """Polls until condition() is true; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


class VirtualDisplay:
    """An Xvfb server on a free display number, optionally with openbox drawing frames."""

    def __init__(self, window_manager=True, dpi=96, size="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-dpi", str(dpi), "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.display = ":" + pipe.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.window_manager = None
        if window_manager:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run(["xprop", "-root"]), 10)

    def run(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def close(self):
        for process in (self.window_manager, self.xvfb):
            if process:
                process.terminate()
                process.wait(10)


class SoundServer:
    """A private PulseAudio server whose only sink is a null sink; `env` points clients at it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="trelkin-pulse-")
        self.socket = os.path.join(self.dir, "native")
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.socket, PULSE_RUNTIME_PATH=self.dir,
                        PULSE_STATE_PATH=self.dir, PULSE_COOKIE=os.path.join(self.dir, "cookie"))
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--disable-shm", "-n", "-F", "/dev/null",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
             "--load=module-null-sink sink_name=recorded rate=48000 channels=1",
             "--load=module-always-sink"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0, 15):
            raise RuntimeError("the sound server did not start")
        subprocess.run(["pactl", "set-default-sink", "recorded"], env=self.env, check=True)
        self.recorder = None

    def start_recording(self):
        self.recording = os.path.join(self.dir, "recorded.wav")
        self.recorder = subprocess.Popen(
            ["parecord", "--device=recorded.monitor", "--rate=48000", "--channels=1", "--format=s16le",
             "--file-format=wav", "--latency-msec=10", self.recording], env=self.env)
        time.sleep(0.3)  # the stream has to exist before the first sample that matters

    def stop_recording(self):
        time.sleep(0.3)
        self.recorder.terminate()
        self.recorder.wait(10)
        return Recording(self.recording)

    def close(self):
        if self.recorder and self.recorder.poll() is None:
            self.recorder.kill()
        self.server.terminate()
        self.server.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


class Recording:
    """A mono 16-bit recording, cut into the sounds it holds."""

    def __init__(self, path):
        with wave.open(path) as recorded:
            self.rate = recorded.getframerate()
            self.samples = array.array("h", recorded.readframes(recorded.getnframes()))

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
        """Hz from the rising zero crossings of the range (of its middle, if trimmed)."""
        if trim:
            start, end = start + (end - start) // 10, end - (end - start) // 10
        crossings = [i for i in range(start + 1, end) if self.samples[i - 1] < 0 <= self.samples[i]]
        if len(crossings) < 2:
            return 0.0
        return (len(crossings) - 1) * self.rate / (crossings[-1] - crossings[0])


def write_tone_wav(path, frequency, milliseconds, rate=22050):
    """A mono 16-bit WAV fixture holding one sine tone."""
    frames = rate * milliseconds // 1000
    samples = array.array("h", (int(9000 * math.sin(2 * math.pi * frequency * i / rate)) for i in range(frames)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())
