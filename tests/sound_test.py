"""The real sound output into a sound server: the wave file, then 300 Hz for 3000 ms."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from harness import SoundServer, write_tone_wav

PROBE = os.environ["TRELKIN_SOUND_PROBE"]


def play(env, wave_path):
    done = subprocess.run([PROBE, wave_path], env=env, capture_output=True, text=True, timeout=30)
    return dict(line.split() for line in done.stdout.splitlines()), done.stderr


class RealSound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = SoundServer()
        cls.dir = tempfile.mkdtemp(prefix="trelkin-sound-")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def record(self, wave_path):
        self.server.start_recording()
        times, stderr = play(self.server.env, wave_path)
        recording = self.server.stop_recording()
        self.assertEqual(stderr, "")
        return recording, recording.pieces(), times

    def assert_tone(self, recording, piece):
        start, end, hz = piece
        self.assertAlmostEqual(hz, 300, delta=2, msg=recording.describe())
        self.assertAlmostEqual(recording.seconds(end - start), 3.0, delta=0.05, msg=recording.describe())

    def test_wave_file_plays_to_its_end_then_the_tone(self):
        fixture = os.path.join(self.dir, "wake.wav")
        write_tone_wav(fixture, 1000, 400)
        recording, pieces, times = self.record(fixture)
        self.assertEqual(len(pieces), 2, pieces)
        wave_start, wave_end, wave_hz = pieces[0]
        self.assertAlmostEqual(wave_hz, 1000, delta=5)
        self.assertAlmostEqual(recording.seconds(wave_end - wave_start), 0.4, delta=0.05)
        self.assert_tone(recording, pieces[1])
        self.assertGreaterEqual(int(times["wave"]), 380)  # returned only when it had played
        self.assertGreaterEqual(int(times["tone"]), 2950)

    def test_missing_file_plays_the_default_sound_then_the_tone(self):
        recording, pieces, times = self.record(os.path.join(self.dir, "no-such-wake.wav"))
        self.assertGreaterEqual(len(pieces), 2, pieces)
        first_sound_start = recording.sounds()[0][0]
        self.assertGreater(recording.seconds(pieces[-1][0] - first_sound_start), 0.1)  # the bell came first
        self.assert_tone(recording, pieces[-1])


class NoSoundServer(unittest.TestCase):
    def test_signal_returns_promptly_and_silently(self):
        env = dict(os.environ, PULSE_SERVER="unix:/nonexistent/trelkin-no-server")
        started = time.monotonic()
        times, stderr = play(env, "/nonexistent/wake.wav")
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(stderr, "")
        self.assertEqual(set(times), {"wave", "tone"})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
