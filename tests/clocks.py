"""Faked wall clocks through libfaketime: one that starts at a given time, one that a test sets
while the program runs. The monotonic clock, and so the program's timers, stay real."""

import os
import sysconfig
import time

# The library's folder is the machine's own multiarch one (x86_64-linux-gnu, aarch64-linux-gnu...).
FAKETIME_DIR = os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH") or "", "faketime")
FAKETIME_LIBRARY = os.path.join(FAKETIME_DIR, "libfaketime.so.1")
# Its variant for programs whose threads read the time at once (the benchmarks').
FAKETIME_THREADED_LIBRARY = os.path.join(FAKETIME_DIR, "libfaketimeMT.so.1")


def faked_clock_env(env, start):
    """`env` for a program whose wall clock starts at `start` ('YYYY-MM-DD hh:mm:ss') and runs on
    at normal speed; its monotonic clock, and so its timers, stay real."""
    # File times stay real: shifted, they would make the font cache look stale and rebuilt.
    return dict(env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + start, FAKETIME_DONT_FAKE_MONOTONIC="1",
                NO_FAKE_STAT="1")


class JumpingClock:
    """A faked wall clock that a test sets to any time of `day` while the program runs: libfaketime
    reads its offset from a file at each reading of the time. The monotonic clock, and so the
    timers, stay real."""

    def __init__(self, directory, day):
        self.path = os.path.join(directory, "faked-offset")
        self.day = day
        self.offset = 0

    def env(self, env):
        return dict(env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_NO_CACHE="1",
                    FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")

    def _epoch(self, clock_text):
        return time.mktime(time.strptime(self.day + " " + clock_text, "%Y-%m-%d %H:%M:%S"))

    def set(self, clock_text):
        """From now on the clock shows `clock_text` ('hh:mm:ss'), to within a second, and runs on."""
        self.offset = round(self._epoch(clock_text) - time.time())
        with open(self.path + ".new", "w") as out:
            out.write("%+d\n" % self.offset)
        os.replace(self.path + ".new", self.path)

    def real_time_of(self, clock_text):
        """When the clock shows `clock_text`, by this process's monotonic clock."""
        return time.monotonic() + self._epoch(clock_text) - self.offset - time.time()
