"""The real program in a real X server with a window manager: it starts, shows its window, keeps
the time, and ends as a user ends it."""

import os
import subprocess
import sys
import tempfile
import unittest

from harness import VirtualDisplay, wait_for

PROGRAM = os.environ["TRELKIN_PROGRAM"]
CAPTION = "Трелькин 1.1"


class RunningProgram:
    """One copy of the clock on the display, started in its own scratch directory."""

    def __init__(self, display, env=None):
        self.display = display
        self.dir = tempfile.mkdtemp(prefix="trelkin-e2e-")
        self.process = subprocess.Popen([PROGRAM], cwd=self.dir, env=env or display.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.window = wait_for(self.find_window, 10)
        if not self.window:
            self.process.kill()
            raise AssertionError("no window appeared: " + self.process.communicate()[1])

    def find_window(self):
        ids = self.display.run(["xdotool", "search", "--all", "--pid", str(self.process.pid), "--name", "^" + CAPTION + "$"]).split()
        return ids[0] if ids else None

    def geometry(self):
        """The window's inside: left, top, width, height on the screen."""
        info = self.display.run(["xwininfo", "-id", self.window])
        value = lambda key: int(info.split(key + ":")[1].split()[0])
        return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")

    def frame_extents(self):
        """left, right, top, bottom of the frame the window manager draws."""
        line = self.display.run(["xprop", "-id", self.window, "_NET_FRAME_EXTENTS"])
        return tuple(int(v) for v in line.split("=")[1].split(","))

    def screenshot(self, path, crop=None):
        command = ["import", "-window", "root"]
        if crop:
            command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1])]
        subprocess.run(command + [path], env=self.display.env, check=True)

    def click(self, x, y):
        """Clicks at a point of the window's inside."""
        left, top, _, _ = self.geometry()
        self.display.run(["xdotool", "mousemove", "--sync", str(left + x), str(top + y), "click", "1"])

    def key(self, *keys):
        self.display.run(["xdotool", "windowactivate", "--sync", self.window])
        self.display.run(["xdotool", "key", "--delay", "30", *keys])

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
            self.process.wait()


def same_image(a, b):
    compare = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return compare.stderr.strip() == "0"


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def start(self):
        program = RunningProgram(self.display)
        self.addCleanup(program.close)
        return program

    def test_window_opens_at_its_place_and_size_and_exit_button_ends_with_0(self):
        program = self.start()
        left, top, width, height = wait_for(lambda: (lambda g: g if g[0] != 0 else None)(program.geometry()), 5)
        frame_left, frame_right, frame_top, frame_bottom = program.frame_extents()
        self.assertTrue(wait_for(lambda: program.geometry()[2] + frame_left + frame_right == 501, 5))
        left, top, width, height = program.geometry()
        self.assertEqual((left - frame_left, top - frame_top), (384, 355))
        self.assertEqual((width + frame_left + frame_right, height + frame_top + frame_bottom), (501, 272))

        # The current time changes once a second where the first tick replaced 00:00:00.
        shots = tempfile.mkdtemp(prefix="trelkin-shots-")
        clock_area = (left + 40, top + 25, 130, 40)
        first, second = os.path.join(shots, "1.png"), os.path.join(shots, "2.png")
        program.screenshot(first, clock_area)
        self.assertTrue(wait_for(lambda: program.screenshot(second, clock_area) or not same_image(first, second), 3))

        program.key("Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab")  # once round, back on Выход
        program.key("space")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.process.stderr.read(), "")

    def test_enter_at_start_presses_the_focused_exit_button(self):
        program = self.start()
        program.key("Return")
        self.assertEqual(program.wait(), 0)

    def test_closing_the_window_ends_with_0(self):
        program = self.start()
        program.key("alt+F4")
        self.assertEqual(program.wait(), 0)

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
