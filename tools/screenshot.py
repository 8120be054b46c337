#!/usr/bin/env python3
"""A picture of a program's window as the screen shows it, with the frame the window manager draws.

    tools/screenshot.py PROGRAM PICTURE.png

starts the program on a virtual X display of its own (Xvfb with openbox), waits for its window and
for the window to change twice (the clock's first tick has come by then), saves the window with its
frame and closes it as a user would, with Alt+F4. The functions below do the same on a display that
is already there, for whoever has one (the tests)."""

import os
import subprocess
import sys
import time


def run(env, command):
    return subprocess.run(command, env=env, capture_output=True, text=True).stdout


def frame_extents(env, window):
    """left, right, top, bottom of the frame the window manager draws around a window, or None."""
    line = run(env, ["xprop", "-id", window, "_NET_FRAME_EXTENTS"])
    return tuple(int(v) for v in line.split("=")[1].split(",")) if "=" in line else None


def inside_box(env, window):
    """A window's inside: left, top, width, height on the screen."""
    info = run(env, ["xwininfo", "-id", window])
    value = lambda key: int(info.split(key + ":")[1].split()[0])
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def outer_box(env, window):
    """A window with its frame: left, top, width, height on the screen."""
    left, top, width, height = inside_box(env, window)
    frame_left, frame_right, frame_top, frame_bottom = frame_extents(env, window) or (0, 0, 0, 0)
    return left - frame_left, top - frame_top, width + frame_left + frame_right, height + frame_top + frame_bottom


def crop(box):
    return ["-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1])] if box else []


def save(env, path, box=None):
    """The screen, or the (left, top, width, height) part of it, as an image file."""
    subprocess.run(["import", "-window", "root", *crop(box), "+repage", path], env=env, check=True)


def pixels(env, box=None):
    """The screen or a part of it as 8-bit RGB bytes, row after row."""
    return subprocess.run(["import", "-window", "root", *crop(box), "-depth", "8", "rgb:-"], env=env,
                          capture_output=True, check=True).stdout


def wait_for(condition, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while not (value := condition()) and time.monotonic() < deadline:
        time.sleep(interval)
    return value


def virtual_display():
    """Xvfb on a free display number with openbox: the two processes and the environment for it."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        env = dict(os.environ, DISPLAY=":" + pipe.readline().strip())
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in run(env, ["xprop", "-root"]), 10)
    return [manager, xvfb], env


def picture_of(program, path):
    processes, env = virtual_display()
    clock = subprocess.Popen([program], env=env)
    try:
        found = lambda: run(env, ["xdotool", "search", "--onlyvisible", "--pid", str(clock.pid)]).split()
        window = wait_for(found, 10)
        if not window or not wait_for(lambda: frame_extents(env, window[0]), 5):
            raise RuntimeError("the program's window did not appear")
        box = outer_box(env, window[0])
        # A first picture may be taken before the first paint; after two changes the clock has ticked.
        for _ in range(2):
            before = pixels(env, box)
            wait_for(lambda: pixels(env, box) != before, 5)
        save(env, path, box)
        run(env, ["xdotool", "windowactivate", "--sync", window[0], "key", "alt+F4"])
        clock.wait(10)
    finally:
        if clock.poll() is None:
            clock.kill()
            clock.wait()
        for process in processes:
            process.terminate()
            process.wait()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: %s PROGRAM PICTURE.png" % sys.argv[0])
    picture_of(sys.argv[1], sys.argv[2])
    print("No display here, so the program ran on a virtual one; a picture of its window: %s"
          % os.path.abspath(sys.argv[2]))
