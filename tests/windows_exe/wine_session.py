"""A Windows session under wine for the tests: a fresh prefix in the build tree (fonts, 120 DPI, a
registered default sound), its own virtual display with a window manager, its own sound server with a
null sink, and the prefix's wine server already running, so that test programs start at once and
their output is theirs alone.

    python3 tests/windows_exe/wine_session.py [--prefix DIR] [--arch win64|win32] [--keep] [--temporary] [--undecorated] [--record FILE.wav] -- command...

runs the command in the session and exits with its exit code. Inside, WINEPREFIX, DISPLAY and the
sound server's variables are set, and TRELKIN_WINE_SESSION names the session's directory. Tests in
Python use WineSession and Monitor directly.

Making a prefix takes wine half a minute of a processor; where TRELKIN_WINE_TEMPLATE names a prefix
a session made and closed before, a fresh one is a copy of it instead, so that many sessions side
by side start in seconds."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from common import stop  # noqa: E402
from display import VirtualDisplay  # noqa: E402
from recording import Monitor  # noqa: E402
from sound_server import SoundServer  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PREFIX = os.path.join(SOURCE_DIR, "build-windows", "wineprefix")
WINE_FONTS = "/usr/share/wine/fonts"
# The registered default sound: a two-note chime, unlike any tone the tests play themselves.
DEFAULT_SOUND_NOTES = ((660, 250), (880, 250))
DEFAULT_SOUND_NAME = "trelkin-default.wav"

DETACHED = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
# Wine keeps 10 to 20 ms of a program's sound at the sound server, and a machine whose processors
# are partly taken by others keeps the program's process from running for longer: its sound breaks,
# although the program has queued seconds of it. Asked for more, the server holds what wine has
# (about 100 ms). The recorder's stream is not wine's, and keeps its own short latency.
SERVER_LATENCY = {"PULSE_LATENCY_MSEC": "300"}


def build_tree():
    """The build tree of the program under test (TRELKIN_EXE's folder; build-windows/ by default),
    where its sessions' prefixes go: the 64-bit and the 32-bit wine, run side by side, must never
    find each other's prefix or server."""
    exe = os.environ.get("TRELKIN_EXE")
    return os.path.dirname(os.path.abspath(exe)) if exe else os.path.join(SOURCE_DIR, "build-windows")


def run_in_own_session(script, prefix_name):
    """Started outside a wine session, runs `script` again, with the same arguments, inside a
    session of its own in a new prefix wineprefix-`prefix_name`-* of the build tree, removed at its
    end (several such runs may go side by side); inside one, returns."""
    if "TRELKIN_WINE_SESSION" in os.environ:
        return
    folder = build_tree()
    os.makedirs(folder, exist_ok=True)
    prefix = tempfile.mkdtemp(prefix="wineprefix-%s-" % prefix_name, dir=folder)
    os.execv(sys.executable, [sys.executable, os.path.abspath(__file__), "--prefix", prefix, "--temporary", "--",
                              sys.executable, os.path.abspath(script)] + sys.argv[1:])


def recorder_env(env):
    """`env` for a recorder of the session's sink."""
    return {name: value for name, value in env.items() if name not in SERVER_LATENCY}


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


def start_server(env):
    """Starts the prefix's wine server, unfaked and persistent, and returns once it takes clients:
    a program started before that would start a server of its own, which one started later may
    find still ending and take for the prefix's."""
    subprocess.run(["wineserver", "-p"], env=env, timeout=60, check=True, **DETACHED)


def end_server(env):
    """Ends every program of the prefix and its server, and returns once the server is gone."""
    for kill in ("-k", "-k9"):
        subprocess.run(["wineserver", kill], env=env, **DETACHED)
        try:
            subprocess.run(["wineserver", "-w"], env=env, timeout=30, **DETACHED)
            return
        except subprocess.TimeoutExpired:
            pass


def set_density(dpi):
    """Sets the session's density (LogPixels), which every process reads as it starts: the prefix
    is started again with it, as the session does for its 120, and every program it ran ends."""
    directory = tempfile.mkdtemp(prefix="trelkin-dpi-")
    settings = os.path.join(directory, "dpi.reg")
    with open(settings, "w", newline="\r\n") as out:
        out.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"LogPixels\"=dword:%08x\n\n" % dpi)
    env = dict(os.environ, WINEDLLOVERRIDES="mscoree=;mshtml=")
    subprocess.run(["wine", "regedit", "/S", "Z:" + settings.replace("/", "\\")], env=env, timeout=60, check=True, **DETACHED)
    shutil.rmtree(directory, ignore_errors=True)
    end_server(env)
    start_server(env)
    subprocess.run(["wine", "wineboot"], env=env, timeout=300, check=True, **DETACHED)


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


# Wine's own program files in a prefix, some 700 MB, which no session changes: linked from the
# template rather than copied, as a copy for each of the sessions side by side fills the disk's
# queue and holds up every program that writes, a wine server among them, and with it the sound
# of its programs. What a session writes (the registry, which the wine server
# replaces whole, the fonts and sounds put in) is copied.
LINKED_SUFFIXES = (".dll", ".exe", ".nls", ".msstyles", ".drv", ".ocx", ".sys", ".acm", ".cpl", ".tlb", ".ds", ".com")


def link_or_copy(source, target):
    if source.lower().endswith(LINKED_SUFFIXES):
        try:
            os.link(source, target)
            return target
        except OSError:
            pass  # another file system, or links refused
    return shutil.copy2(source, target)


class WineSession:
    """The prefix, display, sound server and wine server; `env` is for programs run in the session."""

    def __init__(self, prefix=DEFAULT_PREFIX, keep=False, undecorated=False, temporary=False, arch="win64"):
        self.prefix = os.path.abspath(prefix)
        self.temporary = temporary
        self.arch = arch
        self.display = self.sound = None
        self.server_started = False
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
        template = os.environ.get("TRELKIN_WINE_TEMPLATE")
        if fresh and template and os.path.exists(os.path.join(template, "system.reg")):
            shutil.copytree(template, self.prefix, symlinks=True, copy_function=link_or_copy)
            fresh = False
        os.makedirs(self.prefix, exist_ok=True)
        self.display = VirtualDisplay()
        self.sound = SoundServer(os.path.join(self.dir, "pulse"), record=False)
        env = dict(self.display.env, **self.sound.variables, XDG_RUNTIME_DIR=self.sound.dir)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEARCH=self.arch, TRELKIN_WINE_SESSION=self.dir, **SERVER_LATENCY)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # The session's Windows is an English one whatever the user's language (a box's button reads
        # "OK", not a Russian one's «ОК»), and its file names are UTF-8.
        for name in [name for name in env if name.startswith("LC_") or name == "LANGUAGE"]:
            del env[name]
        env["LANG"] = "C.UTF-8"
        self.env = env
        # The server first, with nothing of ours as its output: programs started later (some on a
        # faked clock) join it, and the services it starts hold no pipe.
        start_server(env)
        self.server_started = True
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
        end_server(env)
        start_server(env)
        subprocess.run(["wine", "wineboot"], env=boot_env, timeout=300, check=True, **DETACHED)

    def windows_path(self, path):
        """The path of a Linux file as programs in the prefix see it."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def run(self, command, **kwargs):
        return subprocess.run(command, env=kwargs.pop("env", self.env), **kwargs)

    def close(self):
        if self.server_started:
            end_server(self.env)  # this prefix's programs alone
        if self.sound:
            self.sound.close()
        if self.display:
            self.display.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.temporary:
            shutil.rmtree(self.prefix, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prefix", default=DEFAULT_PREFIX)
    # The sessions that tests start for themselves take their architecture from TRELKIN_WINE_ARCH.
    parser.add_argument("--arch", choices=("win64", "win32"), default=os.environ.get("TRELKIN_WINE_ARCH", "win64"),
                        help="the prefix's Windows: win32 for the 32-bit wine, which makes no other")
    parser.add_argument("--keep", action="store_true", help="use the prefix as it is if it was made before")
    parser.add_argument("--temporary", action="store_true", help="remove the prefix at the session's end")
    parser.add_argument("--undecorated", action="store_true", help="wine draws the frames (exact X geometry)")
    parser.add_argument("--record", metavar="FILE.wav", help="record the null sink's monitor into this file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command
    if not command:
        parser.error("no command given")
    session = WineSession(arguments.prefix, arguments.keep, arguments.undecorated, arguments.temporary, arguments.arch)
    monitor = None
    child = None
    # A terminating signal ends the session as its end would.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        if arguments.record:
            monitor = Monitor(recorder_env(session.env))
        child = subprocess.Popen(command, env=session.env)
        return child.wait()
    finally:
        stop(child)
        if monitor:
            monitor.save(arguments.record)
            monitor.close()
        session.close()


if __name__ == "__main__":
    sys.exit(main())
