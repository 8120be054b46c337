"""The real program as a user meets it: a window on an X server with a window manager, a sound
server, and a wall clock that does not stop. Input goes in as a user's does (typed keys, clicks at
the controls' places); what the window shows is read back as a screen reader reads it.

What both builds do is in tests/scenarios.py (linux_driver.py runs it on this program); these are
what only this build's system has."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

from clocks import faked_clock_env, program_command
from common import seconds_of, wait_for
from display import VirtualDisplay
from scenarios import CAPTION, LAYOUT, TONE_HZ, TONE_SECONDS
from screen_reader import AccessibilityBus, walk
from waves import write_tone_wav

warnings.filterwarnings("ignore", category=DeprecationWarning, module=r"pyatspi\.")

PROGRAM = os.path.abspath(os.environ["TRELKIN_PROGRAM"])  # each copy starts in a directory of its own
DAY = "2027-06-01 "  # a day after the font files were made, whatever day it is
SIGNAL_LATENCY = 0.3  # tick offset, sound device and server, from the alarm's second to the monitor

display = bus = None


def setUpModule():
    global display, bus
    display = VirtualDisplay()
    try:
        bus = AccessibilityBus(display)
    except BaseException:
        tearDownModule()  # not called after a failed setup; the servers would outlive the test
        raise


def tearDownModule():
    if bus:
        bus.close()
    display.close()





class RunningProgram:
    """One copy of the clock on a display, started in its own scratch directory, read through its
    accessible tree. `clock`, 'hh:mm:ss', starts its wall clock at that time of day; a JumpingClock
    as `clock` is set by the test while it runs. `wave_file`: a wake.wav of 1000 Hz, True for 400 ms
    or the milliseconds it lasts."""

    def __init__(self, screen=None, clock=None, sound=None, wave_file=False, zone_file=None, tz=None, variables=None):
        self.display = screen or display
        self.dir = tempfile.mkdtemp(prefix="trelkin-e2e-")
        if wave_file:
            write_tone_wav(os.path.join(self.dir, "wake.wav"), 1000, 400 if wave_file is True else wave_file)
        env = bus.env_for(self.display.env)
        if sound:
            env.update(sound.variables)
        if isinstance(clock, str):
            env = faked_clock_env(env, DAY + clock, PROGRAM)
        elif clock:
            env = clock.env(env, PROGRAM)
        command = program_command(PROGRAM)
        if zone_file:
            # The program's own view of the system's zone: in a mount namespace of its own, this
            # file stands at /etc/localtime, and the test rewrites it. The user namespace lets an
            # ordinary user bind it; the inner one gives the program back the user's own id, which
            # the session bus checks.
            command = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private", "sh", "-c",
                       'mount --bind "$0" /etc/localtime && user=$1 group=$2 && shift 2 && '
                       'exec unshare --user --map-user="$user" --map-group="$group" "$@"',
                       zone_file, str(os.getuid()), str(os.getgid()), *command]
            env.pop("TZ", None)
        if tz:
            env["TZ"] = tz
        env.update(variables or {})
        self.clock_start = isinstance(clock, str) and seconds_of(clock)
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, cwd=self.dir, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.window = wait_for(self.find_window, 10)
        if self.window and self.display.window_manager:
            wait_for(self.frame_extents, 5)  # keys sent before the frame is there can go astray
        self.app = self.window and wait_for(lambda: bus.application(self.process.pid), 10)
        if not self.app:
            self.process.kill()
            raise AssertionError("no window appeared: " + self.process.communicate()[1])
        self.frame = self.app.getChildAtIndex(0)
        pane = wait_for(lambda: next((a.parent for a in walk(self.frame) if a.getRole() == bus.pyatspi.ROLE_LABEL), None), 5)
        self.controls = dict(zip(LAYOUT, (pane.getChildAtIndex(i) for i in range(pane.childCount))))

    def find_window(self):
        ids = self.display.run(["xdotool", "search", "--all", "--pid", str(self.process.pid), "--name", "^" + CAPTION + "$"]).split()
        return ids[0] if ids else None

    def real_time_of(self, clock_text):
        """When the program's clock shows the time of day, by this process's monotonic clock."""
        return self.started + seconds_of(clock_text) - self.clock_start

    # What a screen reader reads.

    def text(self, name):
        """A label's or button's caption, an entry's text; None while the program does not answer."""
        control = self.controls[name]
        try:
            return control.queryText().getText(0, -1) if name.startswith("Edit") else control.name
        except Exception:  # the window is busy, as while the alarm sounds
            return None

    def showing(self, name):
        return self.controls[name].getState().contains(bus.pyatspi.STATE_SHOWING)

    def focused(self, name):
        return self.controls[name].getState().contains(bus.pyatspi.STATE_FOCUSED)

    def extents(self, accessible):
        box = accessible.queryComponent().getExtents(bus.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def box(self):
        """An open box of the program's (the about box, the error box): its accessible, or None."""
        try:
            for index in range(self.app.childCount):
                child = self.app.getChildAtIndex(index)
                if child is not None and child.getRole() in (bus.pyatspi.ROLE_DIALOG, bus.pyatspi.ROLE_ALERT):
                    return child
        except Exception:
            pass
        return None

    def wait_text(self, name, condition, timeout=10):
        """Polls a control's text until condition(text) holds; returns the text."""
        found = wait_for(lambda: (lambda text: text if text is not None and condition(text) else None)(self.text(name)), timeout)
        if found is None:
            raise AssertionError("%s kept %r" % (name, self.text(name)))
        return found

    # What a user does.

    def activate(self):
        self.display.run(["xdotool", "windowactivate", "--sync", self.window])

    def click(self, name):
        """Clicks at the middle of the control, as it is on the screen."""
        self.activate()
        left, top, width, height = self.extents(self.controls[name])
        self.display.run(["xdotool", "mousemove", "--sync", str(left + width // 2), str(top + height // 2), "click", "1"])

    def key(self, *keys):
        """Keys into the window, activated first."""
        self.activate()
        self.press(*keys)

    def press(self, *keys):
        """Keys to whatever has the focus, as the keyboard sends them."""
        self.display.run(["xdotool", "key", "--delay", "30", *keys])

    def enter(self, name, text):
        """Replaces an entry's text by typing."""
        self.display.map_letters(text)
        for _ in range(3):
            self.click(name)
            self.press("ctrl+a")
            self.display.run(["xdotool", "type", "--delay", "30", text])
            # Just after a letter was put on a key, the toolkit may still read the key under the
            # map before; then type it again.
            if wait_for(lambda: self.text(name) == text, 2):
                return
        raise AssertionError("%s shows %r after typing %r" % (name, self.text(name), text))

    def geometry(self):
        return self.display.geometry(self.window)

    def frame_extents(self):
        return self.display.frame_extents(self.window)

    def wait(self, timeout=10):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()


def signal_pieces(sound, due, until):
    """The sounds played from a second before `due` to `until` (monotonic times): (seconds after
    `due`, seconds long, Hz) each."""
    recording = sound.played_between(due - 1, until)
    pieces = []
    for first, last, hz in recording.pieces():
        # A few milliseconds lost on a loaded machine do not make two tones of one.
        if pieces and abs(pieces[-1][2] - hz) < 0.02 * hz and recording.seconds(first - pieces[-1][1]) < 0.1:
            pieces[-1][1] = last
        else:
            pieces.append([first, last, hz])
    return [(round(recording.time_of(first) - due, 3), round(recording.seconds(last - first), 3), round(hz, 1))
            for first, last, hz in pieces]


class EndToEnd(unittest.TestCase):
    def start(self, **options):
        program = RunningProgram(**options)
        self.addCleanup(program.close)
        return program

    def assert_tone(self, piece):
        _, seconds, hz = piece
        self.assertAlmostEqual(hz, TONE_HZ, delta=2)
        # A stream starved on a loaded machine loses a little of its sound; it never gains any.
        self.assertTrue(TONE_SECONDS - 0.15 <= seconds <= TONE_SECONDS + 0.05, piece)


class StartAndEnd(EndToEnd):
    def test_scale_factors_scale_neither_the_place_nor_the_size(self):
        # The toolkit's scale factors, set by a user (the place and size unscaled: tests/scenarios.py).
        for variables in ({"QT_SCALE_FACTOR": "2"}, {"QT_SCREEN_SCALE_FACTORS": "2"}):
            with self.subTest(**variables):
                program = self.start(variables=variables)
                frame_left, frame_right, frame_top, frame_bottom = wait_for(program.frame_extents, 5)
                self.assertTrue(wait_for(lambda: program.geometry()[2] + frame_left + frame_right == 501, 5),
                                program.geometry())
                left, top, width, height = program.geometry()
                self.assertEqual((left - frame_left, top - frame_top), (384, 355))
                self.assertEqual((width + frame_left + frame_right, height + frame_top + frame_bottom), (501, 272))
                program.close()

    def test_no_display_is_a_last_resort_error_with_exit_code_1(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        done = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "Application Error: EPlatformError: cannot connect to a display: "
                                      "neither DISPLAY nor WAYLAND_DISPLAY is set\n")

    def test_unreachable_display_is_a_last_resort_error_with_exit_code_1(self):
        env = dict(os.environ, DISPLAY=":9999")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        done = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"\AApplication Error: EPlatformError: [^\n]*display[^\n]*\n\Z")


class ScreenReader(EndToEnd):
    def test_each_entry_is_labelled_by_its_rows_label(self):
        # What each control reads as is in tests/scenarios.py; the relations are AT-SPI's own.
        program = self.start()
        labelled_by = lambda name: [(r.getRelationType(), r.getTarget(0)) for r in program.controls[name].getRelationSet()]
        self.assertEqual(labelled_by("Edit1"), [(bus.pyatspi.RELATION_LABELLED_BY, program.controls["Label2"])])
        self.assertEqual(labelled_by("Edit2"), [(bus.pyatspi.RELATION_LABELLED_BY, program.controls["Label1"])])

    def test_the_ticking_clock_is_no_live_region(self):
        # A screen reader speaks a change unasked only in a live region or on the focused control.
        events, stop = bus.listen("object:announcement", "object:text-changed", "object:property-change:accessible-name")
        self.addCleanup(stop)
        program = self.start()
        label = program.controls["Label3"]
        attributes = dict(attribute.split(":", 1) for attribute in label.getAttributes())
        self.assertEqual({key: attributes[key] for key in ("live", "container-live") if key in attributes}, {})
        self.assertFalse(label.getState().contains(bus.pyatspi.STATE_FOCUSABLE))
        # The ticks do reach the bus, as changes of the label's name and nothing more.
        ticks = lambda: [kind for kind, source in events if source == label]
        self.assertTrue(wait_for(lambda: bus.pump() or len(ticks()) >= 2, 5), events)
        self.assertEqual(set(ticks()), {"object:property-change:accessible-name"})
        self.assertRegex(label.name, r"\A\d\d:\d\d:\d\d\Z")
        self.assertEqual([kind for kind, _ in events if kind == "object:announcement"], [])

if __name__ == "__main__":
    # Names given (a class, or Class.test_name) run alone.
    unittest.main(argv=sys.argv, verbosity=2)
