"""Faked wall clocks through libfaketime: one that starts at a given time, one that a test sets
while the program runs. The monotonic clock, and so the program's timers, stay real."""

import os
import struct
import sysconfig
import time

# The library's folder is the machine's own multiarch one (x86_64-linux-gnu, aarch64-linux-gnu...).
FAKETIME_DIR = os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH") or "", "faketime")
FAKETIME_LIBRARY = os.path.join(FAKETIME_DIR, "libfaketime.so.1")
# Its variant for programs whose threads read the time at once (the benchmarks').
FAKETIME_THREADED_LIBRARY = os.path.join(FAKETIME_DIR, "libfaketimeMT.so.1")
# A 32-bit Windows program runs in the 32-bit wine, whose processes load only the i386 library: the
# machine's 64-bit one is skipped there without a word. ("/usr/$LIB/..." would pick it by itself,
# but keeps that wine from showing the program's window.)
FAKETIME_I386_LIBRARY = "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1"
PE32_MACHINE = 0x14C
FAKETIME_ARM64_LIBRARY = "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"
ELF_AARCH64 = 183


def faketime_library(program=None):
    """The library for `program`'s machine and word size: the i386 one for a 32-bit Windows
    program, the arm64 one for an arm64 program (which qemu-user runs with the arm64 libraries
    beside the machine's own), else the machine's own."""
    if program is None:
        return FAKETIME_LIBRARY
    with open(program, "rb") as exe:
        head = exe.read(4096)
    if head[:2] == b"MZ" and len(head) >= 0x40:
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        if pe + 6 <= len(head) and head[pe:pe + 4] == b"PE\0\0" and \
                struct.unpack_from("<H", head, pe + 4)[0] == PE32_MACHINE:
            return FAKETIME_I386_LIBRARY
    if emulated(program):
        return FAKETIME_ARM64_LIBRARY
    return FAKETIME_LIBRARY


def elf_machine(program):
    """The machine an ELF program is for (its e_machine), None for another kind of file."""
    with open(program, "rb") as file:
        head = file.read(20)
    if len(head) < 20 or head[:4] != b"\x7fELF":
        return None
    return struct.unpack_from("<H" if head[5] == 1 else ">H", head, 18)[0]


def emulated(program):
    """Whether `program` is an arm64 program on another machine, which qemu-user runs."""
    return elf_machine(program) == ELF_AARCH64 and os.uname().machine != "aarch64"


def program_command(program):
    """How to start `program`: itself, or through qemu-user where it is emulated, the arm64
    libraries beside the machine's own as its system."""
    return ["qemu-aarch64-static", "-L", "/", program] if emulated(program) else [program]


def faked_clock_env(env, start, program=None):
    """`env` for `program` (by default one of the machine's word size) whose wall clock starts at
    `start` ('YYYY-MM-DD hh:mm:ss') and runs on at normal speed; its monotonic clock, and so its
    timers, stay real."""
    # File times stay real: shifted, they would make the font cache look stale and rebuilt.
    return dict(env, LD_PRELOAD=faketime_library(program), FAKETIME="@" + start, FAKETIME_DONT_FAKE_MONOTONIC="1",
                NO_FAKE_STAT="1")


class JumpingClock:
    """A faked wall clock that a test sets to any time of `day` while the program runs: libfaketime
    reads its offset from a file at each reading of the time. The monotonic clock, and so the
    timers, stay real."""

    def __init__(self, directory, day):
        self.path = os.path.join(directory, "faked-offset")
        self.day = day
        self.offset = 0

    def env(self, env, program=None):
        return dict(env, LD_PRELOAD=faketime_library(program), FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_NO_CACHE="1",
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
