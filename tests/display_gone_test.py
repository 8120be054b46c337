"""The real program when its display goes away under it (the X server dies, the session ends): it
ends with exit code 1, as the toolkit ends any program whose display is gone, and does not crash on
the way out, whether the clock was only ticking or the about box was open over it."""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from common import stop, wait_for
from display import VirtualDisplay

PROGRAM = os.path.abspath(os.environ["TRELKIN_PROGRAM"])
ABOUT_BOX = "^Трелькин$"
MAIN_WINDOW = "^Трелькин 1.1$"


def no_core_file():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def open_about_box(display, window):
    # The about button is the sixth in the tab order, which starts at the exit button.
    display.run(["xdotool", "windowactivate", "--sync", window, "key", "--delay", "30",
                 "Tab", "Tab", "Tab", "Tab", "Tab", "space"])


# name: (what the user has open when the display goes, the window that shows it is there)
CASES = {
    "clock_ticking": (lambda display, window: None, MAIN_WINDOW),
    "about_box_open": (open_about_box, ABOUT_BOX),
}


class DisplayGone(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="trelkin display gone Трелькин ")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def run_until_display_gone(self, before):
        display = VirtualDisplay()
        self.addCleanup(display.close)
        env = dict(display.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        process = subprocess.Popen([PROGRAM], cwd=self.dir, env=env, preexec_fn=no_core_file,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(stop, process)
        search = lambda name: display.run(["xdotool", "search", "--pid", str(process.pid), "--name", name]).split()
        window = wait_for(lambda: search(MAIN_WINDOW), 10)
        self.assertTrue(window, "the clock's window did not appear")
        opened, shown_by = before
        opened(display, window[0])
        self.assertTrue(wait_for(lambda: search(shown_by), 10), "the window to take away did not appear")
        self.assertIsNone(process.poll())

        display.xvfb.send_signal(signal.SIGKILL)
        display.xvfb.wait()
        try:
            stdout, stderr = process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the program went on without its display")
        return process.returncode, stdout, stderr

    def test_ends_with_code_1(self):
        for name, before in CASES.items():
            with self.subTest(name):
                code, stdout, _ = self.run_until_display_gone(before)
                self.assertEqual(code, 1, "ended by signal %d" % -code if code < 0 else "ended with %d" % code)
                self.assertEqual(stdout, "")


if __name__ == "__main__":
    unittest.main()
