"""The Windows program under wine, driven from a second program as a Windows UI test drives a
window: found by its caption, its controls read and set by their messages, its buttons pressed, its
boxes read; the alarm's sound recorded from the session's null sink. What both builds do is in
tests/scenarios.py (windows_driver.py runs it here); these are what only Windows has.

Run inside a wine session (tests/windows_exe/wine_session.py); started outside one, it starts its own.
TRELKIN_EXE and TRELKIN_UI_DRIVER name the program and the driver (by default in build-windows)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if __name__ == "__main__":
    import wine_session  # noqa: E402
    wine_session.run_in_own_session(__file__, "ui")

from driver import Driver  # noqa: E402
from clocks import faked_clock_env  # noqa: E402
from common import say, wait_for  # noqa: E402
from display import screenshot  # noqa: E402
# PATTERN and the tone's are for the other Windows tests, which take them from here.
from scenarios import CAPTION, DESIGN, PATTERN, START_TEXTS, TONE_HZ, TONE_SECONDS  # noqa: E402,F401
from waves import write_tone_wav  # noqa: E402
from wine_session import Monitor, build_tree, recorder_env  # noqa: E402


def find_built(variable, *candidates):
    if os.environ.get(variable):
        return os.path.abspath(os.environ[variable])
    for candidate in candidates:
        path = os.path.join(build_tree(), candidate)
        if os.path.exists(path):
            return path
    raise RuntimeError("%s not set and none of %s built" % (variable, candidates))


EXE = find_built("TRELKIN_EXE", "trelkin.exe")
DRIVER = find_built("TRELKIN_UI_DRIVER", "tests/windows_exe/ui_driver.exe", "ui_driver.exe")
COLOUR_HOOK = find_built("TRELKIN_COLOUR_HOOK", "tests/windows_exe/colour_hook.dll")
SS_TYPEMASK, SS_ICON = 0x1F, 0x3
ALARM_DAY = "2026-12-16 "

driver = monitor = None


def setUpModule():
    global driver, monitor
    driver = Driver(DRIVER, os.environ)
    monitor = Monitor(recorder_env(os.environ))


def tearDownModule():
    monitor.close()
    driver.quit()



def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")




def screen_pixel(x, y):
    """The colour on the session's display at a point of the screen, as (r, g, b)."""
    text = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                          capture_output=True, text=True).stdout
    found = re.search(r"\((\d+),(\d+),(\d+)", text.splitlines()[-1] if text else "")
    return tuple(int(v) for v in found.groups()) if found else None


def system_colour(index):
    return tuple(int(v) for v in driver.one("syscolor", index).split())


def name_controls(controls, scale=1):
    """Each control by its name in the layout, matched by kind and nearest top-left corner (of the
    layout scaled by `scale`); of the two sound buttons at one place, the one reading SOUND_OFF is
    Button4."""
    kinds = {"Label": "static", "Button": "button", "Edit": "edit"}
    named, taken = {}, set()
    for name, place in DESIGN.items():
        kind = kinds[re.sub(r"\d", "", name)]
        candidates = [c for c in controls if c.cls.lower() == kind and c.hwnd not in taken]
        if name in ("Button4", "Button5"):
            candidates = [c for c in candidates if c.text == START_TEXTS[name]] or candidates
        if not candidates:
            raise AssertionError("no control for %s among %s" % (name, controls))
        best = min(candidates, key=lambda c: abs(c.box[0] - place[0] * scale) + abs(c.box[1] - place[1] * scale))
        named[name] = best
        taken.add(best.hwnd)
    return named


class Program:
    """One copy of trelkin.exe in a scratch directory, started by wine (on a faked clock when
    `clock` is given) or by the driver with a show command; its window and controls by name."""

    def __init__(self, clock=None, wave=None, show=None, scale=1):
        self.dir = tempfile.mkdtemp(prefix="trelkin-win-")
        if wave:
            write_tone_wav(os.path.join(self.dir, "wake.wav"), *wave)
        before = {w.hwnd for w in driver.windows(CAPTION)}
        self.process = self.windows_pid = None
        if show is None:
            env = dict(os.environ)
            if clock:
                env = faked_clock_env(env, ALARM_DAY + clock, EXE)
            self.process = subprocess.Popen(["wine", EXE], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            self.windows_pid = driver.start(show, windows_path(self.dir), '"%s"' % windows_path(EXE))
        found = wait_for(lambda: [w for w in driver.windows(CAPTION) if w.hwnd not in before and w.visible], 30)
        if not found:
            self.end()
            raise AssertionError("the window did not appear")
        self.appeared = time.monotonic()
        self.window = found[0]
        self.hwnd, self.pid = self.window.hwnd, self.window.pid
        self.controls = name_controls(driver.controls(self.hwnd), scale)

    def text(self, name):
        return driver.text(self.controls[name].hwnd)

    def texts(self):
        return {name: driver.text(c.hwnd) for name, c in self.controls.items()}

    def visible(self, name):
        return next(c.visible for c in driver.controls(self.hwnd) if c.hwnd == self.controls[name].hwnd)

    def wait_tick(self, timeout=3):
        """The time the clock shows, once it is past 00:00:00 and changed from what it showed."""
        shown = self.text("Label3")
        return wait_for(lambda: (t := self.text("Label3")) != shown and t != "00:00:00" and t, timeout)

    def click(self, name):
        driver.click(self.controls[name].hwnd)

    def exit_code(self, timeout=15):
        if self.process:
            try:
                return self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                return None
        return driver.wait(self.windows_pid, int(timeout * 1000))

    def end(self):
        """Closes the window if it is still there; the exit code."""
        code = self.exit_code(0)
        if code is None and getattr(self, "hwnd", None):
            for box in driver.boxes(self.pid):
                driver.close(box.hwnd)
            driver.close(self.hwnd)
            code = self.exit_code()
        if code is None and self.process:
            self.process.kill()
            code = self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        return code


class BoxContents:
    def __init__(self, box):
        self.box = box
        self.controls = driver.controls(box.hwnd)
        self.buttons = [c for c in self.controls if c.cls.lower() == "button" and c.visible]
        statics = [c for c in self.controls if c.cls.lower() == "static"]
        # An icon control shows an icon when it is visible and holds one.
        self.icons = [c for c in statics if c.style & SS_TYPEMASK == SS_ICON and c.visible
                      and driver.one("icon", c.hwnd) != "0"]
        texts = [c.text for c in statics if c.style & SS_TYPEMASK != SS_ICON and c.text]
        self.text = texts[0] if len(texts) == 1 else texts

    def press(self, caption="OK"):
        driver.click(next(b for b in self.buttons if b.text == caption).hwnd)


class StartAndWindow(unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.addCleanup(self.program.end)

    def test_window_place_and_outer_size(self):
        self.assertEqual(driver.rect(self.program.hwnd), (384, 355, 501, 272))
        show_cmd, visible, iconic, zoomed, enabled, _ = driver.state(self.program.hwnd)
        self.assertEqual((show_cmd, visible, iconic, zoomed, enabled), (1, True, False, False, True))

    def test_the_window_and_the_entries_in_the_systems_colours(self):
        # The clocks' white and the armed entry's silver, and other schemes, are in tests/scenarios.py.
        program = self.program
        COLOR_WINDOW, COLOR_BTNFACE = 5, 15
        client_left, client_top = driver.rect(program.controls["Label6"].hwnd)[:2]
        self.assertEqual(screen_pixel(client_left - 20, client_top + 2), system_colour(COLOR_BTNFACE), "the window")
        for name in ("Edit1", "Edit2"):
            left, top, width, height = driver.rect(program.controls[name].hwnd)
            self.assertEqual(screen_pixel(left + width - 5, top + height // 2), system_colour(COLOR_WINDOW), name)


class ShowCommands(unittest.TestCase):
    # The show command CreateProcessW hands over, and (iconic, zoomed) of the window it opens.
    CASES = [("normal", 1, False, False), ("maximised", 3, False, True), ("minimised", 7, True, False),
             ("default", 10, False, False)]

    def test_show_commands(self):
        for name, show, iconic, zoomed in self.CASES:
            with self.subTest(name):
                program = Program(show=show)
                try:
                    state = wait_for(lambda: (s := driver.state(program.hwnd))[2:4] == (iconic, zoomed) and s, 5) \
                        or driver.state(program.hwnd)
                    self.assertEqual(state[2:4], (iconic, zoomed))
                    if not iconic and not zoomed:
                        self.assertEqual(driver.rect(program.hwnd), (384, 355, 501, 272))
                    self.assertTrue(program.wait_tick(), "the clock runs")
                finally:
                    self.assertEqual(program.end(), 0)


class Screenshot(unittest.TestCase):
    """A picture of the window with the frame and caption Windows draws (by wine, not the window
    manager), for the README: windows-screenshot.png in the program's build tree (build-windows/ for x64)."""
    APP_KEY = r"HKCU\Software\Wine\AppDefaults\trelkin.exe"
    PICTURE = os.path.join(build_tree(), "windows-screenshot.png")

    def test_picture_of_the_window_as_windows_draws_it(self):
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "reg", "add", self.APP_KEY + r"\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                       check=True, **quiet)
        try:
            program = Program()  # reads the setting as it starts
        finally:
            subprocess.run(["wine", "reg", "delete", self.APP_KEY, "/f"], check=True, **quiet)
        self.addCleanup(program.end)
        driver.set_text(program.controls["Edit2"].hwnd, "0730")
        program.click("Button2")
        self.assertTrue(program.wait_tick())
        left, top, width, height = driver.rect(program.hwnd)
        self.assertEqual((left, top, width, height), (384, 355, 501, 272))
        # The caption bar is the system's active caption colour where its gradient starts.
        COLOR_ACTIVECAPTION = 2
        caption = system_colour(COLOR_ACTIVECAPTION)
        self.assertTrue(wait_for(lambda: screen_pixel(left + 30, top + 12) == caption, 5),
                        "no caption drawn by Windows: %s, not %s" % (screen_pixel(left + 30, top + 12), caption))
        screenshot.save(None, self.PICTURE, (left, top, width, height))
        size = subprocess.run(["identify", "-format", "%w %h", self.PICTURE], capture_output=True, text=True).stdout
        self.assertEqual(size.split(), [str(width), str(height)])
        say("saved %s" % self.PICTURE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
