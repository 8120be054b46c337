"""The scenarios (tests/scenarios.py) on the Windows program: trelkin.exe under wine, worked from
ui_driver.exe as a Windows UI test works a window (its controls read and set by their messages, its
buttons pressed, its boxes read), heard from the session's null sink. One wine session (prefix,
display, sound server) per process: started outside one, it starts its own.

    python3 tests/windows_exe/windows_driver.py [GROUP[.test_name]]..."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if __name__ == "__main__":
    import wine_session  # noqa: E402
    wine_session.run_in_own_session(__file__, "scenarios")

import scenarios  # noqa: E402
import ui_test as ui  # noqa: E402
from common import wait_for  # noqa: E402
from driver import Driver, unescape  # noqa: E402
from dropouts import Heard, StallWatch, program_side  # noqa: E402
from wine_session import DEFAULT_SOUND_NOTES, Monitor, recorder_env  # noqa: E402

KEYS = {"Return": 0x0D, "Escape": 0x1B, "space": 0x20, "Tab": 0x09}
VK_F4 = 0x73


class Piece:
    """A sound heard: when it started (seconds into the recording), how long, its pitch."""

    def __init__(self, heard, piece):
        self.raw = piece
        self.start = heard.recording.seconds(piece[0])
        self.seconds = heard.seconds(piece)
        self.hz = piece[2]

    def __repr__(self):
        return "(%.3f s, %.3f s, %.1f Hz)" % (self.start, self.seconds, self.hz)


class Sounds:
    """What was heard, with the silences the machine explains left out of the sounds' lengths."""

    def __init__(self, heard):
        self.heard = heard
        self.pieces = [Piece(heard, piece) for piece in heard.pieces]

    def fits(self, piece, seconds):
        return self.heard.fits(piece.raw, seconds)

    def describe(self):
        return self.heard.describe()


class Listening:
    def __init__(self, process):
        self.watch = StallWatch(program_side(process.pid))
        ui.monitor.start_recording()

    def heard(self):
        recording = ui.monitor.stop_recording()
        self.watch.close()
        return Sounds(Heard(recording, self.watch))


class Box:
    def __init__(self, found):
        contents = ui.BoxContents(found)
        self.contents, self.hwnd = contents, found.hwnd
        self.kind = None  # both boxes are the system's dialogs, told apart by what they hold
        self.caption = found.caption
        self.text = contents.text
        self.buttons = [button.text for button in contents.buttons]
        self.icons = len(contents.icons)

    def close(self, how):
        if how == "OK":
            self.contents.press("OK")
        elif how == "close box":
            ui.driver.close(self.hwnd)
        else:
            ui.driver.key(self.hwnd, KEYS[how])


class Program:
    def __init__(self, clock=None, sound=False, wave_file=False):
        # The session's null sink hears every program: `sound` asks for nothing more.
        self.program = ui.Program(clock=clock, wave=(scenarios.WAVE_HZ, scenarios.WAVE_MS) if wave_file else None)
        self.appeared, self.pid, self.hwnd = self.program.appeared, self.program.pid, self.program.hwnd

    def hwnd_of(self, name):
        return self.program.controls[name].hwnd

    def caption(self):
        return ui.driver.text(self.hwnd)

    def text(self, name):
        return self.program.text(name)

    def texts(self):
        return self.program.texts()

    def showing(self, name):
        return self.program.visible(name)

    def focused(self):
        focus = ui.driver.focus(self.hwnd)[0]
        return next((name for name, control in self.program.controls.items() if control.hwnd == focus), None)

    def wait_text(self, name, condition, timeout=10):
        found = wait_for(lambda: (lambda text: text if condition(text) else None)(self.text(name)), timeout)
        if found is None:
            raise AssertionError("%s kept %r" % (name, self.text(name)))
        return found

    def click(self, name):
        # Sent, so that what the press does is done when it returns, unless a box it opened holds it.
        ui.driver.ask("press", self.hwnd_of(name))

    def enter(self, name, text):
        ui.driver.set_text(self.hwnd_of(name), text)

    def key(self, *keys):
        """Each key posted to the control with the focus, as the keyboard would send it."""
        for key in keys:
            focus = ui.driver.focus(self.hwnd)[0]
            if key == "alt+F4":
                ui.driver.ask("altkey", focus, VK_F4)
                continue
            ui.driver.key(focus, KEYS[key])
            if key == "Tab":
                wait_for(lambda: ui.driver.focus(self.hwnd)[0] != focus, 2)

    def close_box(self):
        ui.driver.close(self.hwnd)  # what the close box sends

    def outer_box(self):
        return ui.driver.rect(self.hwnd)

    def usable(self):
        return ui.driver.state(self.hwnd)[4]

    def box(self):
        found = [box for box in ui.driver.boxes(self.pid) if box.visible]
        return Box(found[0]) if found else None

    ROLES = {41: "label", 42: "entry", 43: "button", 10: "client area"}

    def read_aloud(self):
        """Each control that is a child of the window's accessible object: its role and name, as
        the control's own object gives them."""
        lines = [line.split(" ", 3) for line in ui.driver.ask("accessible", self.hwnd)]
        children = {fields[2] for fields in lines if fields[0] == "child"}
        read = {fields[1]: (self.ROLES.get(int(fields[2]), fields[2]) if fields[2].isdigit() else None, unescape(fields[3]))
                for fields in lines if fields[0] == "client"}
        return {name: read.get(control.hwnd, (None, None)) for name, control in self.program.controls.items()
                if control.hwnd in children}

    def descriptions(self, *names):
        """The annotated descriptions, or None where the system reads none at all."""
        described = [unescape(ui.driver.one("description", self.hwnd_of(name))) for name in names]
        return None if all(text == "<none>" for text in described) else described

    def background(self, name):
        """The colour inside a control where no text is drawn: near an entry's right edge, in a
        label's top-left corner (above its line's characters)."""
        left, top, width, height = ui.driver.rect(self.hwnd_of(name))
        if name.startswith("Label"):
            return ui.screen_pixel(left + 1, top + 1)
        return ui.screen_pixel(left + width - 5, top + height // 2)

    def listen(self, clock_text):
        return Listening(self.program.process)

    def wait_exit(self, timeout=15):
        return self.program.exit_code(timeout)

    def complaints(self):
        return None  # wine's own lines stand in the program's error output

    def end(self):
        return self.program.end()


class WindowsDriver:
    latency = None  # wine's sound reaches the sink a varying while after the program plays it
    default_sound_notes = DEFAULT_SOUND_NOTES
    # Wine gives buttons and labels the role of a plain client area, Windows its own for each.
    role_stand_ins = {"button": {"client area"}, "label": {"client area"}}

    def __init__(self):
        ui.driver = Driver(ui.DRIVER, os.environ)
        ui.monitor = Monitor(recorder_env(os.environ))
        self.missing = {"zone change": "wine reads the system's zone once, as its server starts: a change reaches "
                                       "no program that runs"}
        tool = os.environ.get("TRELKIN_CAPABILITIES") or os.path.join(os.path.dirname(ui.EXE), "tests", "capabilities.exe")
        self.missing.update(scenarios.read_capabilities(["wine", tool] if os.path.exists(tool) else [tool], ["announcement"]))

    def start(self, **options):
        return Program(**options)

    def windows_open(self):
        return len(ui.driver.windows(scenarios.CAPTION))

    def close(self):
        ui.monitor.close()
        ui.driver.quit()


if __name__ == "__main__":
    scenarios.main(WindowsDriver(), "windows")
