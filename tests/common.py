"""What every test of the real program uses: waiting, the clock's texts, ending a process, and
the figures for the log. The tests' own fonts go to every program they start."""

import os
import subprocess
import sys
import time

# The program's id, as its desktop entry, its icon and its windows carry it.
APP_ID = "org.example.Trelkin"

# What is drawn depends on no other face the machine has.
os.environ["FONTCONFIG_FILE"] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fonts", "fonts.conf")


def say(*figures):
    """The measured figures go to the log, for whoever wants the numbers."""
    print("    " + " ".join(str(figure) for figure in figures), file=sys.stderr)


def seconds_of(text):
    """The seconds of the day of an hh:mm:ss text."""
    hour, minute, second = (int(part) for part in text.split(":"))
    return hour * 3600 + minute * 60 + second


def time_text(seconds):
    seconds %= 86400
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def wait_for(condition, timeout, interval=0.02):
    """Polls until condition() is true; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
