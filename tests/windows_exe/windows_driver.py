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
import wine_session  # noqa: E402
import ui_test as ui  # noqa: E402
from common import wait_for  # noqa: E402
from display import drawn_colours, ink_bands  # noqa: E402
from driver import Driver, unescape  # noqa: E402
from dropouts import Heard, StallWatch, program_side  # noqa: E402
from wine_session import DEFAULT_SOUND_NOTES, Monitor, recorder_env  # noqa: E402

DESIGN_DENSITY = 120  # pixels per inch, the session's (wine_session.py)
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

    def text_box(self):
        """Where the box's text is, on the screen."""
        text = next(c for c in self.contents.controls if c.cls.lower() == "static" and c.text)
        return ui.driver.rect(text.hwnd)

    def ink_bands(self):
        return ink_bands(self.text_box())

    def close(self, how):
        if how == "OK":
            self.contents.press("OK")
        elif how == "close box":
            ui.driver.close(self.hwnd)
        else:
            ui.driver.key(self.hwnd, KEYS[how])


# The system's colours of a scheme (tests/scenarios.py), by their indices.
SYSTEM_COLOURS = {"window": 5, "window text": 8, "button face": 15, "button text": 18, "highlight": 13,
                  "highlight text": 14}
WS_HSCROLL, WS_VSCROLL = 0x00100000, 0x00200000


class Program:
    def __init__(self, driver, clock=None, sound=False, wave_file=False, density=None):
        self.driver = driver
        # The session's null sink hears every program: `sound` asks for nothing more.
        self.program = ui.Program(clock=clock, wave=(scenarios.WAVE_HZ, scenarios.WAVE_MS) if wave_file else None,
                                  scale=(density or DESIGN_DENSITY) / DESIGN_DENSITY)
        self.appeared, self.pid, self.hwnd = self.program.appeared, self.program.pid, self.program.hwnd
        self.hooked = False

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

    def colours(self, name):
        return drawn_colours(ui.driver.rect(self.hwnd_of(name)))

    def form_background(self):
        """Left of the first label, where no control is."""
        left, top = ui.driver.rect(self.hwnd_of("Label6"))[:2]
        return ui.screen_pixel(left - 20, top + 2)

    def boxes(self):
        """Each control shown, as left, top, width, height inside the window."""
        names = {control.hwnd: name for name, control in self.program.controls.items()}
        return {names[control.hwnd]: control.box for control in ui.driver.controls(self.hwnd)
                if control.visible and control.hwnd in names}

    def text_box(self, name):
        return None  # an entry draws its text itself, where no message tells

    def scroll_bars(self):
        style = int(ui.driver.one("style", self.hwnd), 16)
        return {bar for bar, bit in (("horizontal", WS_HSCROLL), ("vertical", WS_VSCROLL)) if style & bit}

    def resize(self, width, height):
        ui.driver.ask("resize", self.hwnd, width, height)

    def client_size(self):
        return tuple(int(value) for value in ui.driver.one("client", self.hwnd).split()[:2])

    def picture(self, name):
        pass  # the README's picture of this build is the Windows UI test's

    def change_scheme(self, scheme):
        """The system's colours set in the running program's process, as Windows sets them for the
        whole session: the scheme's, or the ones there were before (None)."""
        if not self.hooked:
            assert ui.driver.ask("inject", ui.windows_path(ui.COLOUR_HOOK), self.hwnd) == ["injected"]
            self.hooked = True
        colours = self.driver.scheme_colours(scheme)
        for index, rgb in colours.items():
            assert ui.driver.ask("sendcolour", self.hwnd, index, *rgb) == ["sent"]

    def listen(self, clock_text):
        return Listening(self.program.process)

    def wait_exit(self, timeout=15):
        return self.program.exit_code(timeout)

    def complaints(self):
        return None  # wine's own lines stand in the program's error output

    def end(self):
        code = self.program.end()
        self.driver.set_scheme(None)
        return code


class WindowsDriver:
    # The session runs at the density the form was made for, where its font's line is 16 pixels.
    line_at_the_forms_density = 16
    latency = None  # wine's sound reaches the sink a varying while after the program plays it
    default_sound_notes = DEFAULT_SOUND_NOTES
    # Wine gives buttons and labels the role of a plain client area, Windows its own for each.
    role_stand_ins = {"button": {"client area"}, "label": {"client area"}}

    def __init__(self):
        ui.driver = Driver(ui.DRIVER, os.environ)
        ui.monitor = Monitor(recorder_env(os.environ))
        self.scheme, self.density = None, DESIGN_DENSITY
        self.own_colours = {index: ui.system_colour(index) for index in SYSTEM_COLOURS.values()}
        self.missing = {"zone change": "wine reads the system's zone once, as its server starts: a change reaches "
                                       "no program that runs",
                        "a sound server per copy": "a wine session has one sound server, at whose sink every copy's "
                                                   "sound mixes"}
        tool = os.environ.get("TRELKIN_CAPABILITIES") or os.path.join(os.path.dirname(ui.EXE), "tests", "capabilities.exe")
        self.missing.update(scenarios.read_capabilities(["wine", tool] if os.path.exists(tool) else [tool], ["announcement"]))

    def scheme_colours(self, scheme):
        """The system's colours of a scheme, or of the session's own (None), by their indices."""
        if scheme is None:
            return self.own_colours
        return {index: scheme[role] for role, index in SYSTEM_COLOURS.items()}

    def set_scheme(self, scheme):
        """The system's colours for the programs started from now on."""
        if scheme != self.scheme:
            answer = ui.driver.one("setsyscolors", *(value for index, rgb in self.scheme_colours(scheme).items()
                                                      for value in (index,) + tuple(rgb)))
            assert answer == "", answer  # "set" is the kind of the line; a failure names its error
            self.scheme = scheme

    def set_density(self, density):
        """The session at that density, or at the form's (None): its server started again."""
        if (density or DESIGN_DENSITY) != self.density:
            ui.driver.quit()
            wine_session.set_density(density or DESIGN_DENSITY)
            ui.driver = Driver(ui.DRIVER, os.environ)
            self.density = density or DESIGN_DENSITY

    def start(self, scheme=None, density=None, **options):
        self.set_density(density)
        self.set_scheme(scheme)
        return Program(self, density=density, **options)

    def windows_open(self):
        return len(ui.driver.windows(scenarios.CAPTION))

    def close(self):
        ui.monitor.close()
        ui.driver.quit()


if __name__ == "__main__":
    scenarios.main(WindowsDriver(), "windows")
