"""A private sound server whose only sink is a null sink, PulseAudio or PipeWire as the release
runs."""

import os
import shutil
import signal
import subprocess
import tempfile

from common import stop, wait_for
from recording import RATE, SINK, Monitor


class SoundServer:
    """A private sound server whose only sink is a null sink; `variables` point clients at it, as
    PulseAudio clients and, with PipeWire, as PipeWire's own (ALSA's default device on Debian 13's
    desktops). It is PulseAudio where that is installed (Debian 12's), else PipeWire with WirePlumber
    and its PulseAudio protocol (Debian 13's). `server` is the process ALSA's clients talk to,
    `processes` all of the server's. With `record`, its monitor is recorded from the start
    (Monitor), and the recording calls below are the monitor's."""

    RATE = RATE
    SINK = SINK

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
        # A server started again in a killed one's directory finds its sockets still there: they go
        # first, so that the session manager and the PulseAudio server start only once this one
        # listens (started before, the session manager ended, and the sink never came).
        for name in ("pipewire-0", "pipewire-0-manager"):
            if os.path.lexists(os.path.join(self.dir, name)):
                os.unlink(os.path.join(self.dir, name))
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
