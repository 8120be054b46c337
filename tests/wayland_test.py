"""The real program as a native Wayland client of a headless weston: it starts with only
WAYLAND_DISPLAY set, its window appears, the clock ticks, and it ends with 0 when the compositor
asks its window to close, every time, with a few copies running; and with 1, crashing on nothing,
when the compositor goes away under it."""

import glob
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from common import APP_ID, wait_for

PROGRAM = os.environ["TRELKIN_PROGRAM"]
CLOSE_MODULE = os.environ["TRELKIN_WESTON_CLOSE_MODULE"]
BACKGROUND = "#204060"
BATCHES = 8
AT_ONCE = 5


class Weston:
    """A headless weston with the desktop shell on a plain background, its protocol traffic logged,
    screenshots allowed, and the test module that asks every window to close on SIGUSR1."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="trelkin-weston-")  # the clients' XDG_RUNTIME_DIR, mode 0700
        self.log = os.path.join(self.dir, "weston.log")
        config = os.path.join(self.dir, "weston.ini")
        with open(config, "w") as ini:
            ini.write("[shell]\npanel-position=none\nbackground-color=0xff%s\n" % BACKGROUND[1:])
        socket = "wayland-trelkin"
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
        self.env.update(XDG_RUNTIME_DIR=self.dir, WAYLAND_DISPLAY=socket)
        self.process = subprocess.Popen(
            ["weston", "--config=" + config, "--backend=headless-backend.so", "--use-pixman",
             "--width=1024", "--height=768", "--socket=" + socket, "--idle-time=0",
             "--modules=" + CLOSE_MODULE, "--debug", "--log=" + self.log, "--logger-scopes=log,proto"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ready once the shell has drawn the desktop: one colour, the background.
        if not wait_for(lambda: os.path.exists(os.path.join(self.dir, socket)) and self.colours() == {BACKGROUND}, 20, 0.2):
            self.close()
            raise RuntimeError("weston did not come up")

    def screenshot(self):
        """The whole output as a PNG file, or None."""
        shots = tempfile.mkdtemp(dir=self.dir)  # the tool names its file by the second
        subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = glob.glob(os.path.join(shots, "*.png"))
        return found[0] if found else None

    def colours(self):
        shot = self.screenshot()
        if not shot:
            return set()
        unique = subprocess.run(["convert", shot, "-unique-colors", "-depth", "8", "txt:-"],
                                capture_output=True, text=True, check=True).stdout
        return {line.split()[2][:7].lower() for line in unique.splitlines()[1:]}

    def protocol(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def ask_windows_to_close(self):
        self.process.send_signal(signal.SIGUSR1)

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def window_box(shot):
    """(left, top, width, height) of what is not the background; the border keeps a window that
    touches a corner from being taken for the background."""
    geometry = subprocess.run(["convert", shot, "-bordercolor", BACKGROUND, "-border", "1", "-format", "%@", "info:"],
                              capture_output=True, text=True, check=True).stdout
    size, left, top = geometry.split("+")
    width, height = size.split("x")
    return int(left) - 1, int(top) - 1, int(width), int(height)


def crop(shot, box, name):
    """The part of the window that holds the headings and the current time."""
    left, top, width, height = box
    path = os.path.join(os.path.dirname(shot), name)
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width // 2, height * 35 // 100, left, top + height * 15 // 100),
                    "+repage", path], check=True)
    return path


def same_image(a, b):
    compare = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return compare.stderr.strip() == "0"


class NativeWayland(unittest.TestCase):
    def setUp(self):
        self.weston = Weston()
        self.addCleanup(self.weston.close)

    def test_starts_ticks_and_ends_with_0_when_the_compositor_asks_its_window_to_close(self):
        workdir = tempfile.mkdtemp(prefix="trelkin-wayland-")
        self.addCleanup(shutil.rmtree, workdir, True)
        program = subprocess.Popen([PROGRAM], cwd=workdir, env=self.weston.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.communicate()))

        # The compositor itself saw a Wayland toplevel with the caption and the desktop entry's id.
        self.assertTrue(wait_for(lambda: 'set_app_id("%s")' % APP_ID in self.weston.protocol(), 15))
        self.assertIn('set_title("Трелькин 1.1")', self.weston.protocol())

        # The window appears at its stored outer size, its client-side frame included.
        first = wait_for(lambda: (lambda shot: shot if shot and window_box(shot)[2:] == (501, 272) else None)(
            self.weston.screenshot()), 15, 0.1)
        self.assertTrue(first, "no 501x272 window appeared")
        box = window_box(first)
        before = crop(first, box, "before.png")

        # The clock ticks: the current time shown changes while the window stays where it is.
        def ticked():
            shot = self.weston.screenshot()
            return shot and window_box(shot) == box and not same_image(before, crop(shot, box, "after.png"))
        self.assertTrue(wait_for(ticked, 5, 0.1), "the current time did not change")

        self.weston.ask_windows_to_close()
        self.assertEqual(program.wait(10), 0)
        self.assertRegex(self.weston.protocol(), r"ev xdg_toplevel@\d+\.close\(\)")
        self.assertEqual(program.communicate()[1], "")

    def test_ends_with_1_when_the_compositor_goes_away(self):
        workdir = tempfile.mkdtemp(prefix="trelkin-wayland-")
        self.addCleanup(shutil.rmtree, workdir, True)
        program = subprocess.Popen([PROGRAM], cwd=workdir, env=self.weston.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        self.assertTrue(wait_for(lambda: 'set_app_id("%s")' % APP_ID in self.weston.protocol(), 15))
        self.weston.process.kill()
        # The toolkit ends the process itself at once, with a code of its own (1 with Qt 6.4, 255
        # with Qt 6.8): a failure, never a signal.
        code = program.wait(30)
        self.assertGreater(code, 0, "ended by signal %d" % -code if code < 0 else "ended with 0")

    def test_ends_with_0_every_time_its_window_is_closed(self):
        # The toolkit's own teardown hung now and then once the window had gone (seen once in a few
        # dozen closes): the clocks are closed many times, a few at once, each after its first ticks.
        workdir = tempfile.mkdtemp(prefix="trelkin-wayland-")
        self.addCleanup(shutil.rmtree, workdir, True)
        for batch in range(1, BATCHES + 1):
            shown = self.weston.protocol().count("set_app_id(")
            programs = [subprocess.Popen([PROGRAM], cwd=workdir, env=self.weston.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(AT_ONCE)]
            for program in programs:
                self.addCleanup(lambda program=program: program.poll() is None and (program.kill(), program.wait()))
            self.assertTrue(wait_for(lambda: self.weston.protocol().count("set_app_id(") == shown + AT_ONCE, 20),
                            "batch %d: not every window appeared" % batch)
            time.sleep(1.5)  # a tick or two
            self.weston.ask_windows_to_close()
            for program in programs:
                try:
                    self.assertEqual(program.wait(10), 0, "batch %d" % batch)
                except subprocess.TimeoutExpired:
                    self.fail("batch %d: a clock still runs 10 s after its window was closed" % batch)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
