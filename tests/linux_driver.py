"""The scenarios (tests/scenarios.py) on the Linux program: each copy on a virtual X display with a
window manager, read through AT-SPI as a screen reader reads it, typed into and clicked as a user
does, heard from the release's sound server's null sink. One session (display, bus, sound server)
per process.

    TRELKIN_PROGRAM=build/trelkin python3 tests/linux_driver.py [GROUP[.test_name]]..."""

import os
import shutil
import subprocess
import tempfile
import time
import warnings

import end_to_end_test as e2e
import scenarios
from clocks import emulated, program_command
from common import wait_for
from display import VirtualDisplay, drawn_colours, ink_bands
from screen_reader import AccessibilityBus, walk
from sound_server import SoundServer

warnings.filterwarnings("ignore", category=DeprecationWarning, module=r"pyatspi\.")


class Piece:
    """A sound heard: when it started (seconds after its alarm's second), how long, its pitch."""

    def __init__(self, start, seconds, hz):
        self.start, self.seconds, self.hz = start, seconds, hz

    def __repr__(self):
        return "(%.3f s, %.3f s, %.1f Hz)" % (self.start, self.seconds, self.hz)


class Heard:
    def __init__(self, pieces):
        self.pieces = [Piece(*piece) for piece in pieces]

    @staticmethod
    def fits(piece, seconds):
        # A stream starved on a loaded machine loses a little of its sound; it never gains any.
        return seconds - max(0.05, 0.05 * seconds) <= piece.seconds <= seconds + 0.05

    def describe(self):
        return "pieces %s (start after the second, length, pitch)" % self.pieces


class Listening:
    def __init__(self, sound, due):
        self.sound, self.due = sound, due

    def heard(self):
        return Heard(e2e.signal_pieces(self.sound, self.due, time.monotonic()))


class Box:
    """A box of the program's, as a screen reader reads it."""

    def __init__(self, program, accessible):
        pyatspi = e2e.bus.pyatspi
        self.program, self.accessible = program, accessible
        self.kind = {pyatspi.ROLE_ALERT: "error", pyatspi.ROLE_DIALOG: "about"}.get(accessible.getRole())
        self.caption = accessible.name
        texts = [a.name for a in walk(accessible) if a.getRole() == pyatspi.ROLE_LABEL and a.name]
        self.text = texts[0] if len(texts) == 1 else texts
        self.buttons = [a.name for a in walk(accessible) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        self.icons = None  # an icon is no accessible of its own here

    def text_box(self):
        """Where the box's text is, on the screen."""
        pyatspi = e2e.bus.pyatspi
        label = max((a for a in walk(self.accessible) if a.getRole() == pyatspi.ROLE_LABEL and a.name),
                    key=lambda a: len(a.name))
        return self.program.extents(label)

    def ink_bands(self):
        return ink_bands(self.text_box(), self.program.display.env)

    def close(self, how):
        if how == "OK":
            button = next(a for a in walk(self.accessible) if a.getRole() == e2e.bus.pyatspi.ROLE_PUSH_BUTTON)
            left, top, width, height = self.program.extents(button)
            self.program.display.run(["xdotool", "mousemove", "--sync", str(left + width // 2), str(top + height // 2),
                                      "click", "1"])
        elif how == "close box":
            self.program.press("alt+F4")  # the window manager's close, of the box that has the focus
        else:
            self.program.press(how)


def kdeglobals(scheme):
    """A scheme as KDE's desktop writes it, which the toolkit reads as the program starts."""
    roles = {"Button": ("button face", "button text"), "Selection": ("highlight", "highlight text"),
             "View": ("window", "window text"), "Window": ("button face", "button text")}
    rgb = lambda colour: ",".join(str(value) for value in colour)
    lines = ["[General]", "ColorScheme=Chosen", ""]
    for section, (background, text) in roles.items():
        lines += ["[Colors:%s]" % section, "BackgroundNormal=" + rgb(scheme[background]),
                  "ForegroundNormal=" + rgb(scheme[text]), ""]
    return "\n".join(lines)


class Program:
    """A copy of the clock, as the scenarios work it."""

    def __init__(self, driver, clock=None, sound=False, wave_file=False, zone=None, tz=None, scheme=None,
                 density=None, own_sound=False):
        self.driver = driver
        # The session's sound server, or one of the copy's own.
        self.own_sound = SoundServer() if own_sound else None
        self.sound = self.own_sound or (driver.sound_server() if sound else None)
        self.zone_file = None
        if zone:
            self.zone_file = os.path.join(tempfile.mkdtemp(prefix="trelkin-zone-"), "localtime")
            shutil.copyfile("/usr/share/zoneinfo/" + zone, self.zone_file)
        # A home of its own: the user's toolkit settings and colour scheme do not count.
        self.home = tempfile.mkdtemp(prefix="trelkin-home-")
        config = os.path.join(self.home, ".config")
        os.makedirs(config)
        variables = {"HOME": self.home, "XDG_CONFIG_HOME": config}
        if scheme:
            with open(os.path.join(config, "kdeglobals"), "w") as out:
                out.write(kdeglobals(scheme))
            variables.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5")
        self.running = e2e.RunningProgram(screen=driver.screen(density), clock=clock,
                                          sound=self.sound,
                                          wave_file=wave_file and scenarios.WAVE_MS, zone_file=self.zone_file, tz=tz,
                                          variables=variables)
        self.appeared = time.monotonic()
        self.pid = self.running.process.pid
        self.stops = []

    def caption(self):
        frame = self.running.frame
        return frame.name if frame.getRole() == e2e.bus.pyatspi.ROLE_FRAME else "not a frame: %s" % frame.getRole()

    def text(self, name):
        return self.running.text(name)

    def texts(self):
        return {name: self.running.text(name) for name in scenarios.LAYOUT}

    def showing(self, name):
        return self.running.showing(name)

    def focused(self):
        return next((name for name in scenarios.LAYOUT if self.running.focused(name)), None)

    def wait_text(self, name, condition, timeout=10):
        return self.running.wait_text(name, condition, timeout)

    def click(self, name):
        self.running.click(name)

    def enter(self, name, text):
        if text:
            self.running.enter(name, text)
            return
        self.running.click(name)
        self.running.press("ctrl+a", "BackSpace")
        if not wait_for(lambda: self.running.text(name) == "", 2):
            raise AssertionError("%s shows %r after it was emptied" % (name, self.running.text(name)))

    def key(self, *keys):
        self.running.key(*keys)

    def close_box(self):
        running = self.running
        left, top, width, _ = running.geometry()
        frame_left, frame_right, frame_top, _ = running.frame_extents()
        right = left + width + frame_right
        # openbox puts the close box last on the title bar, a square as high as the bar's inside.
        running.activate()
        running.display.run(["xdotool", "mousemove", "--sync", str(right - frame_top // 2 - 1),
                             str(top - frame_top // 2), "click", "1"])

    def outer_box(self):
        return self.running.display.outer_box(self.running.window)

    def usable(self):
        """The window is the active one, which it is not while a box of its own is open."""
        return self.running.frame.getState().contains(e2e.bus.pyatspi.STATE_ACTIVE)

    def box(self):
        accessible = self.running.box()
        return accessible and Box(self.running, accessible)

    def listen(self, clock_text):
        return Listening(self.sound, self.running.real_time_of(clock_text))

    def read_aloud(self):
        """Each control's role and name, as the window's accessible children."""
        pyatspi = e2e.bus.pyatspi
        # The roles by their numbers: their names are a library's words, which differ by release.
        kinds = {pyatspi.ROLE_LABEL: "label", pyatspi.ROLE_TEXT: "entry", pyatspi.ROLE_PUSH_BUTTON: "button"}
        return {name: (kinds.get(control.getRole(), control.getRole()), control.name)
                for name, control in self.running.controls.items()}

    def descriptions(self, *names):
        return [self.running.controls[name].description for name in names]

    def colours(self, name):
        """A control's background and the colour of its text, as drawn."""
        return drawn_colours(self.running.extents(self.running.controls[name]), self.running.display.env)

    def background(self, name):
        """The commonest colour a control shows inside its edges."""
        return self.colours(name)[0]

    def form_background(self):
        """The colour of the window's inside at its top-left corner, where no control is."""
        left, top, _, _ = self.running.geometry()
        return drawn_colours((left, top, 16, 16), self.running.display.env, edge=2)[0]

    def in_window(self, box):
        left, top, _, _ = self.running.geometry()
        return (box[0] - left, box[1] - top) + tuple(box[2:])

    def boxes(self):
        """Each control shown, as left, top, width, height inside the window."""
        return {name: self.in_window(self.running.extents(control))
                for name, control in self.running.controls.items() if self.running.showing(name)}

    def text_box(self, name):
        """Where an entry's text is drawn, inside the window."""
        text = self.running.controls[name].queryText()
        return self.in_window(text.getRangeExtents(0, text.characterCount, e2e.bus.pyatspi.DESKTOP_COORDS))

    def scroll_bars(self):
        pyatspi = e2e.bus.pyatspi
        # The toolkit tells no bar's orientation; a bar is longer than it is thick.
        bars = [self.running.extents(a) for a in walk(self.running.frame)
                if a.getRole() == pyatspi.ROLE_SCROLL_BAR and a.getState().contains(pyatspi.STATE_SHOWING)]
        return {"horizontal" if width > height else "vertical" for _, _, width, height in bars}

    def resize(self, width, height):
        """To that size with its frame, as a user drags its edge."""
        left, right, top, bottom = self.running.frame_extents()
        self.running.display.run(["xdotool", "windowsize", "--sync", self.running.window,
                                  str(width - left - right), str(height - top - bottom)])

    def client_size(self):
        return self.running.geometry()[2:]

    # The README's pictures, of the window with its frame, where TRELKIN_SHOTS names their folder.
    PICTURES = {"dark": "screenshot-dark.png", "192 ppi": "screenshot-192dpi.png"}

    def picture(self, name):
        folder = os.environ.get("TRELKIN_SHOTS")
        if folder and name in self.PICTURES:
            self.running.display.screenshot(os.path.join(folder, self.PICTURES[name]), self.outer_box())

    def announcements(self):
        """A function giving what was announced from now on: (text, politeness) each."""
        events, stop = e2e.bus.listen("object:announcement", data=True)
        self.stops.append(stop)
        polite = e2e.bus.pyatspi.Atspi.Live.POLITE
        return lambda: e2e.bus.pump() or [(text, "polite" if politeness == polite else politeness)
                                          for _, _, text, politeness in events]

    def change_zone(self, name):
        with open("/usr/share/zoneinfo/" + name, "rb") as source, open(self.zone_file, "wb") as target:
            target.write(source.read())  # in place: the bound file keeps its inode

    def wait_exit(self, timeout=10):
        return self.running.wait(timeout)

    def complaints(self):
        return self.running.process.stderr.read()

    def end(self):
        """Closes the window as a user would if it is still open; the exit code."""
        for stop in self.stops:
            stop()
        self.stops = []
        process = self.running.process
        if process.poll() is None:
            if self.running.box():
                self.running.press("Escape")
                wait_for(lambda: self.running.box() is None, 5)
            self.running.key("alt+F4")
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        self.running.close()
        if self.own_sound:
            self.own_sound.close()
            self.own_sound = None
        shutil.rmtree(self.home, ignore_errors=True)
        if self.zone_file:
            shutil.rmtree(os.path.dirname(self.zone_file), ignore_errors=True)
            self.zone_file = None
        return process.returncode


class LinuxDriver:
    # An emulated program (the arm64 build under qemu-user) runs several times slower: its tick,
    # and so its sound, comes later and less evenly in its second.
    under_emulator = emulated(e2e.PROGRAM)
    # From the alarm's second to the sink's monitor.
    latency = 2 * e2e.SIGNAL_LATENCY if under_emulator else e2e.SIGNAL_LATENCY
    # How far apart in their seconds two sounds of the clock's timer may start.
    spread = 0.3 if under_emulator else 0.1
    default_sound_notes = None
    role_stand_ins = {}
    line_at_the_forms_density = None  # the session's 96 pixels per inch are not the form's

    def __init__(self):
        e2e.display = VirtualDisplay()
        e2e.bus = AccessibilityBus(e2e.display)
        self.sound = None
        self.screens = {}
        self.missing = {"the default sound's notes": "the default sound here is the desktop theme's bell, whose notes "
                                                     "are its own (tests/sound_test.py hears it)",
                        "scheme change while running": "a running program hears of a new scheme from the desktop's "
                                                       "own plug-in to the toolkit, which this session has none of "
                                                       "(the window tests change the toolkit's palette under it)"}
        tool = os.environ.get("TRELKIN_CAPABILITIES") or os.path.join(os.path.dirname(e2e.PROGRAM), "tests", "capabilities")
        self.missing.update(scenarios.read_capabilities(program_command(tool), ["announcement"]))
        namespaces = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"],
                                    capture_output=True, text=True)
        if namespaces.returncode != 0:
            self.missing["zone change"] = (
                "this kernel does not let an ordinary user make a user namespace (%s); the program's own "
                "view of /etc/localtime needs one. Allowed by `sysctl kernel.unprivileged_userns_clone=1` "
                "and a non-zero user.max_user_namespaces" % namespaces.stderr.strip())

    def screen(self, density):
        """The session's display, or one of that many pixels per inch."""
        if not density:
            return e2e.display
        if density not in self.screens:
            self.screens[density] = VirtualDisplay(dpi=density)
        return self.screens[density]

    def sound_server(self):
        if not self.sound:
            self.sound = SoundServer()
        return self.sound

    def start(self, **options):
        return Program(self, **options)

    def windows_open(self):
        found = e2e.display.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % scenarios.CAPTION])
        return len(found.split())

    def close(self):
        for screen in self.screens.values():
            screen.close()
        if self.sound:
            self.sound.close()
        e2e.bus.close()
        e2e.display.close()


if __name__ == "__main__":
    scenarios.main(LinuxDriver(), "linux")
