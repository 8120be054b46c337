"""Wave files the tests give the program."""

import array
import math
import os
import struct
import wave


def write_tone_wav(path, frequency, milliseconds, rate=22050):
    """A mono 16-bit WAV fixture holding one sine tone."""
    frames = rate * milliseconds // 1000
    samples = array.array("h", (int(9000 * math.sin(2 * math.pi * frequency * i / rate)) for i in range(frames)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def write_sparse_wave(path, size, rate=48000, channels=2):
    """A 16-bit wave file of `size` bytes: a header, then silence that takes no room on the disk."""
    block = 2 * channels
    header = b"RIFF" + struct.pack("<I", size - 8) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, channels, rate, rate * block, block, 16) + b"data" + struct.pack("<I", size - 44)
    with open(path, "wb") as out:
        out.write(header)
    os.truncate(path, size)
