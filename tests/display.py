"""A virtual X display with a window manager, and what its screen shows."""

import os
import subprocess
import sys

from common import stop, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import screenshot  # noqa: E402


class VirtualDisplay:
    """An Xvfb server on a free display number, optionally with openbox drawing frames. `dpi` is the
    screen's density, told to clients both as the screen's size and as the Xft.dpi resource."""

    def __init__(self, window_manager=True, dpi=96, size="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-dpi", str(dpi), "-nolisten", "tcp",
             "-noreset"],  # a reset, when the last client leaves, would drop the resources below
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.display = ":" + pipe.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.run(["xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                  "Xft.dpi:\t%d\n" % dpi])
        self.mapped = set()  # the letters map_letters put on keys
        self.window_manager = None
        if window_manager:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run(["xprop", "-root"]), 10)

    def run(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def map_letters(self, text):
        """Puts each letter of `text` that the keyboard map lacks (the Cyrillic ones) on a key of
        its own, for good. Else xdotool binds a spare key for the letter while it types and takes
        it back after, and a program slow to read its input (on a busy machine, under an
        emulator) reads that key under the map before or after: a letter lost."""
        missing = sorted({letter for letter in text if ord(letter) > 127} - self.mapped)
        if not missing:
            return
        # xmodmap -pke lists "keycode  N = keysyms...", with none for a free key.
        free = [int(code.split()[1]) for code, keysyms in
                (line.split("=", 1) for line in self.run(["xmodmap", "-pke"]).splitlines() if "=" in line)
                if not keysyms.strip()]
        for letter, code in zip(missing, reversed(free)):
            keysym = "U%04X" % ord(letter)
            self.run(["xmodmap", "-e", "keycode %d = %s %s" % (code, keysym, keysym)])
            self.mapped.add(letter)

    def geometry(self, window):
        """A window's inside: left, top, width, height on the screen."""
        return screenshot.inside_box(self.env, window)

    def frame_extents(self, window):
        """left, right, top, bottom of the frame the window manager draws around a window."""
        return screenshot.frame_extents(self.env, window)

    def outer_box(self, window):
        """A window with its frame: left, top, width, height on the screen."""
        return screenshot.outer_box(self.env, window)

    def screenshot(self, path, crop=None):
        """The screen, or the (left, top, width, height) part of it, as an image file."""
        screenshot.save(self.env, path, crop)

    def close(self):
        for process in (self.window_manager, self.xvfb):
            stop(process)


def contrast_ratio(a, b):
    """WCAG 2's contrast ratio of two (r, g, b) colours: 1 for the same, 21 for black and white."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def ink_bands(box, env=None):
    """The bands of rows of a box of the screen (left, top, width, height) that hold a pixel unlike
    its commonest colour, the background: each as its first and last row, from the box's top."""
    left, top, width, height = box
    raw = screenshot.pixels(env, box)
    pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    rows = sorted({index // width for index, pixel in enumerate(pixels) if pixel != background})
    bands = []
    for row in rows:
        if bands and row == bands[-1][1] + 1:
            bands[-1][1] = row
        else:
            bands.append([row, row])
    return [tuple(band) for band in bands]


def drawn_colours(box, env=None, edge=3):
    """What a box of the screen (left, top, width, height) shows inside `edge` pixels of its sides:
    its commonest colour as the background, and the colour that stands out most from it as the
    text, each (r, g, b)."""
    left, top, width, height = box
    left, top, width, height = left + edge, top + edge, width - 2 * edge, height - 2 * edge
    raw = screenshot.pixels(env, (left, top, width, height))
    pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    text = max(counts, key=lambda pixel: contrast_ratio(pixel, background))
    return background, text
