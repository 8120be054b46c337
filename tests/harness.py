"""What the tests of the real program share: a virtual X display with a window manager, a session
bus with the accessibility bus on it (to read windows as a screen reader does), a sound server with
a null sink whose monitor is recorded, the analysis of what was recorded, and a faked wall clock."""

import array
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
# The tests' own fonts for every program they start: what is drawn depends on no other face the
# machine has.
os.environ["FONTCONFIG_FILE"] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fonts", "fonts.conf")


def say(*figures):
    """The measured figures go to the log, for whoever wants the numbers."""
    print("    " + " ".join(str(figure) for figure in figures), file=sys.stderr)


def seconds_of(text):
    """The seconds of the day of an hh:mm:ss text."""
    hour, minute, second = (int(part) for part in text.split(":"))
    return hour * 3600 + minute * 60 + second


def time_text(seconds):
    seconds %= 86400
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def wait_for(condition, timeout, interval=0.02):
    """Polls until condition() is true; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class VirtualDisplay:
    """An Xvfb server on a free display number, optionally with openbox drawing frames. `dpi` is the
    screen's density, told to clients both as the screen's size and as the Xft.dpi resource."""

    def __init__(self, window_manager=True, dpi=96, size="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-dpi", str(dpi), "-nolisten", "tcp",
             "-noreset"],  # a reset, when the last client leaves, would drop the resources below
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.display = ":" + pipe.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.run(["xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                  "Xft.dpi:\t%d\n" % dpi])
        self.window_manager = None
        if window_manager:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run(["xprop", "-root"]), 10)

    def run(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def geometry(self, window):
        """A window's inside: left, top, width, height on the screen."""
        info = self.run(["xwininfo", "-id", window])
        value = lambda key: int(info.split(key + ":")[1].split()[0])
        return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")

    def frame_extents(self, window):
        """left, right, top, bottom of the frame the window manager draws around a window."""
        line = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"])
        return tuple(int(v) for v in line.split("=")[1].split(",")) if "=" in line else None

    def outer_box(self, window):
        """A window with its frame: left, top, width, height on the screen."""
        left, top, width, height = self.geometry(window)
        frame_left, frame_right, frame_top, frame_bottom = self.frame_extents(window) or (0, 0, 0, 0)
        return left - frame_left, top - frame_top, width + frame_left + frame_right, height + frame_top + frame_bottom

    def screenshot(self, path, crop=None):
        """The screen, or the (left, top, width, height) part of it, as an image file."""
        command = ["import", "-window", "root"]
        if crop:
            command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1])]
        subprocess.run(command + [path], env=self.env, check=True)

    def close(self):
        for process in (self.window_manager, self.xvfb):
            stop(process)


def contrast_ratio(a, b):
    """WCAG 2's contrast ratio of two (r, g, b) colours: 1 for the same, 21 for black and white."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def drawn_colours(box, env=None, edge=3):
    """What a box of the screen (left, top, width, height) shows inside `edge` pixels of its sides:
    its commonest colour as the background, and the colour that stands out most from it as the
    text, each (r, g, b)."""
    left, top, width, height = box
    left, top, width, height = left + edge, top + edge, width - 2 * edge, height - 2 * edge
    raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                          "-depth", "8", "rgb:-"], env=env, capture_output=True, check=True).stdout
    pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    text = max(counts, key=lambda pixel: contrast_ratio(pixel, background))
    return background, text


class AccessibilityBus:
    """A private session bus whose accessibility bus this process reads through AT-SPI, as a screen
    reader would. Programs started with env_for() speak AT-SPI on it. One per test process: the AT-SPI
    client library binds itself to the first bus it is shown."""

    def __init__(self, display):
        self.dir = tempfile.mkdtemp(prefix="trelkin-a11y-")
        # The bus launcher puts its socket under the runtime directory; a private one keeps it
        # apart from any other session on the machine.
        session_env = dict(display.env, XDG_RUNTIME_DIR=self.dir)
        self.session = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        env=session_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.session.stdout.readline().strip()
        self.variables = dict(XDG_RUNTIME_DIR=self.dir, DBUS_SESSION_BUS_ADDRESS=address,
                              QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Asking for the address starts the launcher, which starts the accessibility bus.
        reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                               env=dict(session_env, **self.variables), capture_output=True, text=True, timeout=20)
        if reply.returncode != 0 or not reply.stdout.strip():
            raise RuntimeError("the accessibility bus did not start: " + reply.stderr)
        a11y_address = reply.stdout.strip()
        # The registry starts on the first call to it; a client asking meanwhile would give up on it
        # for good, so it is called once here, with time to start.
        from gi.repository import Gio
        connection = Gio.DBusConnection.new_for_address_sync(
            a11y_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        connection.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Peer",
                             "Ping", None, None, Gio.DBusCallFlags.NONE, 20000)
        # The bus's own processes do not always end with the session; they are ended by name.
        self.helpers = [self._pid_of(connection, "org.a11y.atspi.Registry")]
        connection.close_sync()
        session = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.helpers.append(self._pid_of(session, "org.a11y.Bus"))
        session.close_sync()
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, AT_SPI_BUS_ADDRESS=a11y_address)
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()

    @staticmethod
    def _pid_of(connection, name):
        from gi.repository import GLib, Gio
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                                     Gio.DBusCallFlags.NONE, 5000)
        return reply.unpack()[0]

    def env_for(self, env):
        """`env` for a program that speaks AT-SPI on this bus."""
        env = dict(env, **self.variables)
        # Given the bus's address outright, this toolkit connects but never registers its windows.
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return env

    def listen(self, *event_types, data=False):
        """A list that collects (type, source) of the events from now on, as pump() lets them
        in, with `data` (type, source, any_data, detail1), and the function that stops it."""
        events = []
        listener = lambda event: events.append((event.type, event.source) + (
            (event.any_data, event.detail1) if data else ()))
        self.pyatspi.Registry.registerEventListener(listener, *event_types)
        return events, lambda: self.pyatspi.Registry.deregisterEventListener(listener, *event_types)

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def application(self, pid):
        """The accessible application of the process, once it has a window on the bus."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:  # an application that has just left the bus
                continue
        return None

    def close(self):
        for pid in self.helpers:  # the launcher takes its bus with it
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        stop(self.session)
        self.session.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def walk(accessible):
    """The accessible and all below it, depth first, in the order of the tree."""
    yield accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def faked_clock_env(env, start):
    """`env` for a program whose wall clock starts at `start` ('YYYY-MM-DD hh:mm:ss') and runs on
    at normal speed; its monotonic clock, and so its timers, stay real."""
    # File times stay real: shifted, they would make the font cache look stale and rebuilt.
    return dict(env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + start, FAKETIME_DONT_FAKE_MONOTONIC="1",
                NO_FAKE_STAT="1")


class JumpingClock:
    """A faked wall clock that a test sets to any time of `day` while the program runs: libfaketime
    reads its offset from a file at each reading of the time. The monotonic clock, and so the
    timers, stay real."""

    def __init__(self, directory, day):
        self.path = os.path.join(directory, "faked-offset")
        self.day = day
        self.offset = 0

    def env(self, env):
        return dict(env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_NO_CACHE="1",
                    FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")

    def _epoch(self, clock_text):
        return time.mktime(time.strptime(self.day + " " + clock_text, "%Y-%m-%d %H:%M:%S"))

    def set(self, clock_text):
        """From now on the clock shows `clock_text` ('hh:mm:ss'), to within a second, and runs on."""
        self.offset = round(self._epoch(clock_text) - time.time())
        with open(self.path + ".new", "w") as out:
            out.write("%+d\n" % self.offset)
        os.replace(self.path + ".new", self.path)

    def real_time_of(self, clock_text):
        """When the clock shows `clock_text`, by this process's monotonic clock."""
        return time.monotonic() + self._epoch(clock_text) - self.offset - time.time()


class SoundServer:
    """A private sound server whose only sink is a null sink; `variables` point clients at it, as
    PulseAudio clients and, with PipeWire, as PipeWire's own (ALSA's default device on Debian 13's
    desktops). It is PulseAudio where that is installed (Debian 12's), else PipeWire with WirePlumber
    and its PulseAudio protocol (Debian 13's). `server` is the process ALSA's clients talk to,
    `processes` all of the server's. With `record`, its monitor is recorded from the start
    (Monitor), and the recording calls below are the monitor's."""

    RATE = 48000
    SINK = "recorded"

    def __init__(self, directory=None, record=True):
        self.dir = directory or tempfile.mkdtemp(prefix="trelkin-pulse-")
        os.makedirs(self.dir, exist_ok=True)
        self.server = self.monitor = None
        self.processes = []
        self.socket = os.path.join(self.dir, "native")
        self.variables = dict(PULSE_SERVER="unix:" + self.socket, PULSE_RUNTIME_PATH=self.dir,
                              PULSE_STATE_PATH=self.dir, PULSE_COOKIE=os.path.join(self.dir, "cookie"))
        pipewire = not shutil.which("pulseaudio")
        if pipewire:
            self.variables.update(PIPEWIRE_RUNTIME_DIR=self.dir)
        self.env = dict(os.environ, **self.variables)
        self.env.pop("PIPEWIRE_REMOTE", None)
        server_env = dict(self.env)
        server_env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # a second server on one session bus refuses to start
        if pipewire:
            self._start_pipewire(server_env)
        else:
            self._start_pulseaudio(server_env)
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0, 15):
            self.close()
            raise RuntimeError("the sound server did not start")
        # PipeWire's session manager takes the sink into the graph a moment after it is listed.
        if not wait_for(lambda: subprocess.run(["pactl", "set-default-sink", self.SINK], env=self.env,
                                               capture_output=True).returncode == 0, 15):
            self.close()
            raise RuntimeError("the sound server has no sink " + self.SINK)
        if record:
            try:
                self.monitor = Monitor(self.env)
            except RuntimeError:
                self.close()
                raise

    def _start(self, command, env):
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def _start_pulseaudio(self, env):
        self.server = self._start(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--disable-shm", "-n", "-F", "/dev/null",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
             "--load=module-null-sink sink_name=%s rate=%d channels=1" % (self.SINK, self.RATE),
             "--load=module-always-sink"], env)

    def _start_pipewire(self, env):
        # Everything of it under the directory: its sockets, its state, and configuration that
        # leaves the machine's sound cards, cameras and the user's own settings out.
        config = os.path.join(self.dir, "config")
        for name, text in PIPEWIRE_CONFIG.items():
            path = os.path.join(config, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text % dict(sink=self.SINK, rate=self.RATE, socket=self.socket))
        env = dict(env, XDG_RUNTIME_DIR=self.dir, XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(self.dir, "state"),
                   PIPEWIRE_LOG_SYSTEMD="false", DISABLE_RTKIT="1")
        self.server = self._start(["pipewire"], env)
        if not wait_for(lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")), 10):
            self.close()
            raise RuntimeError("the sound server did not start")
        self._start(["wireplumber"], env)
        self._start(["pipewire-pulse"], env)

    def stall(self):
        """Stops every process of the server, as a machine too busy to run it would."""
        for process in self.processes:
            process.send_signal(signal.SIGSTOP)

    def resume(self):
        for process in self.processes:
            process.send_signal(signal.SIGCONT)

    def pactl(self, *arguments):
        """pactl's answer from this server, in its untranslated words whatever the user's language."""
        return subprocess.run(["pactl", *arguments], env=dict(self.env, LC_ALL="C"), capture_output=True,
                              text=True).stdout

    def start_recording(self):
        self.monitor.start_recording()

    def stop_recording(self):
        return self.monitor.stop_recording()

    def recording(self, start=0, end=None):
        return self.monitor.recording(start, end)

    def played_between(self, since, until):
        return self.monitor.played_between(since, until)

    def close(self):
        self.resume()
        if self.monitor:
            self.monitor.close()
        for process in reversed(self.processes):  # the clients of the graph before the graph
            stop(process)
        shutil.rmtree(self.dir, ignore_errors=True)


# What PipeWire's three processes read, beside their own defaults: the null sink in the graph, the
# PulseAudio protocol on the server's socket, and no device of the machine. The graph runs in
# cycles of 2048 frames: the recorder's short latency would make them 10 ms, and without realtime
# scheduling a busy machine misses such cycles, each a gap in what the sink plays. A PulseAudio
# client is asked for 8192 frames at a time: wine's driver, asked for less, falls behind the cycles.
PIPEWIRE_CONFIG = {
    "pipewire/pipewire.conf.d/trelkin.conf": """
context.properties = { default.clock.rate = %(rate)d default.clock.allowed-rates = [ %(rate)d ]
                       default.clock.quantum = 2048 default.clock.min-quantum = 2048 }
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "%(sink)s" node.description = "%(sink)s"
               media.class = Audio/Sink audio.rate = %(rate)d audio.channels = 1 audio.position = [ MONO ]
               monitor.channel-volumes = true } }
]
""",
    "pipewire/pipewire-pulse.conf.d/trelkin.conf": """
pulse.properties = { server.address = [ "unix:%(socket)s" ] pulse.min.req = 8192/%(rate)d pulse.min.quantum = 2048/%(rate)d
                     pulse.default.req = 8192/%(rate)d }
""",
    "wireplumber/wireplumber.conf.d/trelkin.conf": """
wireplumber.profiles = {
    main = { monitor.alsa = disabled monitor.alsa-midi = disabled monitor.bluez = disabled
             monitor.v4l2 = disabled monitor.libcamera = disabled support.dbus = disabled
             support.reserve-device = disabled support.portal-permissionstore = disabled }
}
""",
}


class Monitor:
    """Records a sound server's null sink (its monitor) from now on, each block stamped with the
    monotonic time it arrived; `env` points at the server."""

    RATE = SoundServer.RATE

    def __init__(self, env):
        self.env = env
        self.samples = array.array("h")
        self.blocks = []  # (index after the block's last sample, monotonic time it arrived)
        self.lock = threading.Lock()
        self.recorder = subprocess.Popen(
            ["parec", "--device=%s.monitor" % SoundServer.SINK, "--rate=%d" % self.RATE, "--channels=1",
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


def write_tone_wav(path, frequency, milliseconds, rate=22050):
    """A mono 16-bit WAV fixture holding one sine tone."""
    frames = rate * milliseconds // 1000
    samples = array.array("h", (int(9000 * math.sin(2 * math.pi * frequency * i / rate)) for i in range(frames)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def write_sparse_wave(path, size, rate=48000, channels=2):
    """A 16-bit wave file of `size` bytes: a header, then silence that takes no room on the disk."""
    block = 2 * channels
    header = b"RIFF" + struct.pack("<I", size - 8) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, channels, rate, rate * block, block, 16) + b"data" + struct.pack("<I", size - 44)
    with open(path, "wb") as out:
        out.write(header)
    os.truncate(path, size)


def quick_look(program, screenshot):
    """Starts the program on a virtual display, waits for the clock's first tick, saves a picture
    of its window and ends it the way a user would: the quick start where there is no display."""
    display = VirtualDisplay()
    bus = AccessibilityBus(display)
    process = subprocess.Popen([program], env=bus.env_for(display.env))
    shown = None
    try:
        window = wait_for(lambda: display.run(["xdotool", "search", "--pid", str(process.pid), "--name", "Трелькин"]).split(), 10)
        app = window and wait_for(lambda: bus.application(process.pid), 10)
        if not app:
            raise RuntimeError("the clock's window did not appear")
        clock = next(a for a in walk(app) if a.getRole() == bus.pyatspi.ROLE_LABEL and re.fullmatch(r"\d\d:\d\d:\d\d", a.name))
        shown = wait_for(lambda: clock.name != "00:00:00" and clock.name, 5)
        wait_for(lambda: display.frame_extents(window[0]), 5)
        display.screenshot(screenshot, display.outer_box(window[0]))
        display.run(["xdotool", "windowactivate", "--sync", window[0], "key", "alt+F4"])
        process.wait(10)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        bus.close()
        display.close()
    print("No display here, so the clock ran on a virtual one and showed %s; a picture of its window: %s"
          % (shown, os.path.abspath(screenshot)))


if __name__ == "__main__":
    import sys
    quick_look(sys.argv[1], sys.argv[2])
