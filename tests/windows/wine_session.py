"""A Windows session under wine for the tests: a fresh prefix in the build tree (fonts, 120 DPI, a
registered default sound), its own virtual display with a window manager, its own sound server with a
null sink, and the prefix's wine server already running, so that test programs start at once and
their output is theirs alone.

    python3 tests/windows/wine_session.py [--prefix DIR] [--keep] [--undecorated] [--record FILE.wav] -- command...

runs the command in the session and exits with its exit code. Inside, WINEPREFIX, DISPLAY and the
sound server's variables are set, and TRELKIN_WINE_SESSION names the session's directory. Tests in
Python use WineSession and Monitor directly."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Recording, VirtualDisplay, stop, wait_for  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PREFIX = os.path.join(SOURCE_DIR, "build-windows", "wineprefix")
WINE_FONTS = "/usr/share/wine/fonts"
RATE = 48000
SINK = "recorded"
# The registered default sound: a two-note chime, unlike any tone the tests play themselves.
DEFAULT_SOUND_NOTES = ((660, 250), (880, 250))
DEFAULT_SOUND_NAME = "trelkin-default.wav"

DETACHED = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_chime(path, notes, rate=22050):
    import array
    import math
    samples = array.array("h")
    for frequency, milliseconds in notes:
        samples.extend(int(9000 * math.sin(2 * math.pi * frequency * i / rate)) for i in range(rate * milliseconds // 1000))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


class SoundServer:
    """A private PulseAudio with a null sink as its only sink, its runtime under `directory`."""

    def __init__(self, directory):
        self.dir = directory
        os.makedirs(directory, exist_ok=True)
        self.socket = os.path.join(directory, "native")
        self.variables = dict(PULSE_SERVER="unix:" + self.socket, PULSE_RUNTIME_PATH=directory,
                              PULSE_STATE_PATH=directory, PULSE_COOKIE=os.path.join(directory, "cookie"),
                              XDG_RUNTIME_DIR=directory)
        env = dict(os.environ, **self.variables)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # a second server on one session bus refuses to start
        self.env = env
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--disable-shm", "-n", "-F", "/dev/null",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
             "--load=module-null-sink sink_name=%s rate=%d channels=1" % (SINK, RATE),
             "--load=module-always-sink"], env=env, **DETACHED)
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 15):
            self.close()
            raise RuntimeError("the sound server did not start")
        subprocess.run(["pactl", "set-default-sink", SINK], env=env, check=True, capture_output=True)

    def close(self):
        stop(self.server)


class Monitor:
    """Records the null sink's monitor from now on, each block stamped with the monotonic time it
    arrived; recording() gives what came as a harness Recording."""

    def __init__(self, env):
        import array
        import re
        self.env = env
        self.samples = array.array("h")
        self.blocks = []
        self.lock = threading.Lock()
        self.recorder = subprocess.Popen(
            ["parec", "--device=%s.monitor" % SINK, "--rate=%d" % RATE, "--channels=1", "--format=s16le",
             "--latency-msec=10", "--raw"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

        def latency():
            sinks = subprocess.run(["pactl", "list", "sinks"], env=env, capture_output=True, text=True).stdout
            found = re.search(r"Latency: (\d+) usec", sinks)
            return int(found.group(1)) if found else -1
        # An idle null sink renders up to two seconds ahead; once the recorder's short latency rules,
        # sound reaches the monitor as it is played.
        if not wait_for(lambda: 0 <= latency() < 50000, 10, interval=0.05):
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

    def now_index(self):
        with self.lock:
            return len(self.samples)

    def start_recording(self):
        self.mark = self.now_index()

    def stop_recording(self):
        """What came since start_recording, up to now."""
        asked = time.monotonic()
        wait_for(lambda: self.blocks and self.blocks[-1][1] > asked + 0.05, 2)
        return self.recording(self.mark)

    def recording(self, start=0, end=None):
        with self.lock:
            end = len(self.samples) if end is None else end
            blocks = []
            for last, at in self.blocks:
                if last >= end:
                    blocks.append((end - start, at - (last - end) / RATE))
                    break
                if last > start:
                    blocks.append((last - start, at))
            return Recording(RATE, self.samples[start:end], blocks)

    def save(self, path, start=0):
        recording = self.recording(start)
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(recording.samples.tobytes())

    def close(self):
        stop(self.recorder)
        self.reader.join(5)
        self.recorder.stdout.close()


def registry_file(path, default_sound, undecorated):
    """A REGEDIT4 file of the session's settings."""
    lines = ["REGEDIT4", "",
             r"[HKEY_CURRENT_USER\Control Panel\Desktop]", '"LogPixels"=dword:00000078', "",
             r"[HKEY_CURRENT_USER\AppEvents\Schemes\Apps\.Default\SystemDefault\.Current]",
             '@="%s"' % default_sound.replace("\\", "\\\\"), ""]
    if undecorated:
        lines += [r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Decorated"="N"', ""]
    with open(path, "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")


class WineSession:
    """The prefix, display, sound server and wine server; `env` is for programs run in the session."""

    def __init__(self, prefix=DEFAULT_PREFIX, keep=False, undecorated=False):
        self.prefix = os.path.abspath(prefix)
        self.display = self.sound = self.wineserver = None
        self.dir = tempfile.mkdtemp(prefix="trelkin-wine-")
        try:
            self._start(keep, undecorated)
        except BaseException:
            self.close()
            raise

    def _start(self, keep, undecorated):
        fresh = not (keep and os.path.exists(os.path.join(self.prefix, "system.reg")))
        if fresh and os.path.exists(self.prefix):
            shutil.rmtree(self.prefix)
        os.makedirs(self.prefix, exist_ok=True)
        self.display = VirtualDisplay()
        self.sound = SoundServer(os.path.join(self.dir, "pulse"))
        env = dict(self.display.env, **self.sound.variables)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEARCH="win64", TRELKIN_WINE_SESSION=self.dir)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env = env
        # The server first, unfaked and persistent, with nothing of ours as its output: programs
        # started later (some on a faked clock) join it, and the services it starts hold no pipe.
        self.wineserver = subprocess.Popen(["wineserver", "-p", "-f"], env=env, **DETACHED)
        boot_env = dict(env, WINEDLLOVERRIDES="mscoree=;mshtml=")  # no offer to install .NET or a browser
        subprocess.run(["wine", "wineboot", "-i" if fresh else "-r"], env=boot_env, timeout=300, check=True, **DETACHED)
        windows = os.path.join(self.prefix, "drive_c", "windows")
        fonts = os.path.join(windows, "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in os.listdir(WINE_FONTS):
            if not os.path.exists(os.path.join(fonts, name)):
                shutil.copy(os.path.join(WINE_FONTS, name), fonts)
        media = os.path.join(windows, "Media")
        os.makedirs(media, exist_ok=True)
        write_chime(os.path.join(media, DEFAULT_SOUND_NAME), DEFAULT_SOUND_NOTES)
        settings = os.path.join(self.dir, "session.reg")
        registry_file(settings, "C:\\windows\\Media\\" + DEFAULT_SOUND_NAME, undecorated)
        subprocess.run(["wine", "regedit", "/S", self.windows_path(settings)], env=env, timeout=60, check=True, **DETACHED)
        # The desktop process read its density before the settings were in: start the prefix again,
        # so that every process of the session works at 120 DPI (else the system scales the
        # places and sizes one program gives another's window).
        subprocess.run(["wineserver", "-k"], env=env, **DETACHED)
        self.wineserver.wait(30)
        self.wineserver = subprocess.Popen(["wineserver", "-p", "-f"], env=env, **DETACHED)
        subprocess.run(["wine", "wineboot"], env=boot_env, timeout=300, check=True, **DETACHED)

    def windows_path(self, path):
        """The path of a Linux file as programs in the prefix see it."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def run(self, command, **kwargs):
        return subprocess.run(command, env=kwargs.pop("env", self.env), **kwargs)

    def close(self):
        if self.wineserver:
            # Ends every process of this prefix and its server; nothing else.
            subprocess.run(["wineserver", "-k"], env=self.env, **DETACHED)
            try:
                self.wineserver.wait(20)
            except subprocess.TimeoutExpired:
                self.wineserver.kill()
                self.wineserver.wait()
        if self.sound:
            self.sound.close()
        if self.display:
            self.display.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prefix", default=DEFAULT_PREFIX)
    parser.add_argument("--keep", action="store_true", help="use the prefix as it is if it was made before")
    parser.add_argument("--undecorated", action="store_true", help="wine draws the frames (exact X geometry)")
    parser.add_argument("--record", metavar="FILE.wav", help="record the null sink's monitor into this file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command
    if not command:
        parser.error("no command given")
    session = WineSession(arguments.prefix, arguments.keep, arguments.undecorated)
    monitor = None
    child = None
    # A terminating signal ends the session as its end would.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        if arguments.record:
            monitor = Monitor(session.env)
        child = subprocess.Popen(command, env=session.env)
        return child.wait()
    finally:
        if child and child.poll() is None:
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
        if monitor:
            monitor.save(arguments.record)
            monitor.close()
        session.close()


if __name__ == "__main__":
    sys.exit(main())
