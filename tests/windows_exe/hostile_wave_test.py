"""The Windows program with a damaged or huge wake.wav: sizes near 2^32, headers too short or
contradicting themselves, a file of 2 GiB. Each time the alarm gives the default sound (or what the
file holds), then the 300 Hz tone, and the clock goes on: the signal neither hangs nor shows a box.

Run inside a wine session (tests/windows_exe/wine_session.py); started outside one, it starts its
own."""

import math
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if __name__ == "__main__":
    import wine_session  # noqa: E402
    wine_session.run_in_own_session(__file__, "hostile")

import locale_sound_test as alarms  # noqa: E402
from wine_session import Monitor, recorder_env  # noqa: E402

RATE, HZ, SECONDS, LEVEL = 22050, 1000, 0.4, 0.3


def tone():
    frames = int(RATE * SECONDS)
    return struct.pack("<%dh" % frames, *(int(LEVEL * 32767 * math.sin(2 * math.pi * HZ * i / RATE)) for i in range(frames)))


def fmt(tag=1, channels=1, rate=RATE, block=2, bits=16, extra=b""):
    return struct.pack("<HHIIHH", tag, channels, rate, rate * block & 0xFFFFFFFF, block, bits) + extra


def riff(*chunks):
    """Chunks as (name, the length its header states, the bytes that follow)."""
    body = b"WAVE" + b"".join(name + struct.pack("<I", length) + data for name, length, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body) & 0xFFFFFFFF) + body


def data(samples=None):
    samples = tone() if samples is None else samples
    return (b"data", len(samples), samples)


def with_pcm(header, length=None):
    return riff((b"fmt ", len(header) if length is None else length, header), data())


def two_gibibytes_with_the_wave_first(path):
    head = riff((b"fmt ", 16, fmt()), data())
    size = 2 ** 31
    with open(path, "wb") as out:
        out.write(head + b"junk" + struct.pack("<I", size - len(head) - 8))
    os.truncate(path, size)  # sparse: the rest reads as zeros


# name: (the file's bytes, or a function that writes it; what plays before the tone)
HOSTILE = {
    "chunk_of_0xFFFFFFF8_bytes_before_the_data": (riff((b"fmt ", 16, fmt()), (b"junk", 0xFFFFFFF8, b""), data()), "default"),
    "chunk_of_0xFFFFFFFF_bytes_before_the_data": (riff((b"fmt ", 16, fmt()), (b"junk", 0xFFFFFFFF, b""), data()), "default"),
    "data_of_0xFFFFFFF8_bytes": (riff((b"fmt ", 16, fmt()), (b"data", 0xFFFFFFF8, tone())), "wave"),
    "fmt_shorter_than_its_header": (with_pcm(fmt()[:14]), "default"),
    "extensible_header_with_a_short_size": (with_pcm(fmt(tag=0xFFFE, block=2, extra=struct.pack("<H", 0))), "default"),
    "block_align_0": (with_pcm(fmt(block=0)), "default"),
    "block_align_not_a_multiple_of_the_channels": (with_pcm(fmt(channels=2, block=3)), "default"),
    "65535_channels": (with_pcm(fmt(channels=65535, block=65535 * 2 & 0xFFFF)), "default"),
    "rate_0": (with_pcm(fmt(rate=0)), "default"),
    "data_before_fmt": (riff(data(), (b"fmt ", 16, fmt())), "default"),
    "2_gib_sparse_with_the_wave_first": (two_gibibytes_with_the_wave_first, "wave"),
}


def setUpModule():
    alarms.monitor = Monitor(recorder_env(os.environ))


def tearDownModule():
    alarms.monitor.close()
    alarms.quit_drivers()


class HostileWakeWave(unittest.TestCase):
    # The alarm as the locale tests sound it: 07:30 on a faked clock with the wave sound on. It
    # fails unless the clock shows 07:30:03 within 20 s of the alarm: a signal that hung would not.
    alarm = alarms.WakeWave.alarm
    folder = alarms.WakeWave.folder
    assert_tone = alarms.WakeWave.assert_tone
    assert_default_then_tone = alarms.WakeWave.assert_default_then_tone
    assert_wave_then_tone = alarms.WakeWave.assert_wave_then_tone

    def test_each_file_gives_the_default_sound_or_the_wave_then_the_tone(self):
        for name, (content, before) in HOSTILE.items():
            with self.subTest(name):
                alarms.say(name)
                directory = self.folder(False)
                path = os.path.join(directory, "wake.wav")
                if callable(content):
                    content(path)
                else:
                    with open(path, "wb") as out:
                        out.write(content)
                heard = self.alarm(directory, alarms.NEUTRAL)
                if before == "wave":
                    self.assert_wave_then_tone(heard, HZ, SECONDS, LEVEL)
                else:
                    self.assert_default_then_tone(heard)


if __name__ == "__main__":
    unittest.main(verbosity=2)
