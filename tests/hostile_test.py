"""The alarm signal in hostile surroundings: whatever "wake.wav" is, a current directory that has
gone, no sound server, or one that goes away in the middle of the tone. Each time: no crash, no
hang, no message, and the tone still sounds, or is skipped at once where nothing can play it."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from common import wait_for
from sound_server import SoundServer
from waves import write_tone_wav

PROBE = os.environ["TRELKIN_SIGNAL_PROBE"]


def start_probe(env, directory):
    return subprocess.Popen([PROBE], cwd=directory, env=dict(env, QT_QPA_PLATFORM="offscreen"),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish_probe(probe, timeout, go="go\n"):
    """Lets the probe sound its alarm; returns (exit code, stdout, stderr, seconds it took)."""
    started = time.monotonic()
    stdout, stderr = probe.communicate(go, timeout=timeout)
    return probe.returncode, stdout, stderr, time.monotonic() - started


def claiming_more_data_than_it_holds(path):
    write_tone_wav(path, 1000, 300)
    with open(path, "r+b") as wav:
        wav.seek(4)
        wav.write(struct.pack("<I", 100_000_036))
        wav.seek(40)
        wav.write(struct.pack("<I", 100_000_000))


def refused_format(path):
    with open(path, "wb") as midi:  # a tune, not a sound
        midi.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", 4) + b"\x00\xff\x2f\x00")


# name: (how "wake.wav" is made in the directory, what plays before the tone)
WAKE_FILES = {
    "directory": (lambda path: os.mkdir(path), "bell"),
    "dangling_link": (lambda path: os.symlink(path + ".gone", path), "bell"),
    "empty_file": (lambda path: open(path, "wb").close(), "bell"),
    "header_claims_more_data": (claiming_more_data_than_it_holds, "wave"),
    "format_libsndfile_refuses": (refused_format, "bell"),
}


class HostileSurroundings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = SoundServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="trelkin-hostile-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def sound_alarm(self, before_go=lambda: None):
        probe = start_probe(self.server.env, self.dir)
        before_go()
        self.server.start_recording()
        code, stdout, stderr, _ = finish_probe(probe, 30)
        recording = self.server.stop_recording()
        self.assertEqual((code, stderr), (0, ""))
        self.assertRegex(stdout, r"^signal \d+\n$")
        return recording

    def assert_ends_with_the_tone(self, recording):
        pieces = recording.pieces()
        self.assertTrue(pieces, "nothing was heard")
        start, end, hz = pieces[-1]
        self.assertAlmostEqual(hz, 300, delta=2)
        self.assertAlmostEqual(recording.seconds(end - start), 3.0, delta=0.05)
        return pieces

    def test_wake_files(self):
        for name, (make, before) in WAKE_FILES.items():
            with self.subTest(name):
                path = os.path.join(self.dir, "wake.wav")
                make(path)
                recording = self.sound_alarm()
                pieces = self.assert_ends_with_the_tone(recording)
                if before == "wave":  # what the file holds plays, then the tone
                    self.assertEqual(len(pieces), 2, pieces)
                    self.assertAlmostEqual(pieces[0][2], 1000, delta=5)
                    self.assertAlmostEqual(recording.seconds(pieces[0][1] - pieces[0][0]), 0.3, delta=0.05)
                else:  # the default sound came first
                    first_sound = recording.sounds()[0][0]
                    self.assertGreater(recording.seconds(pieces[-1][0] - first_sound), 0.1, pieces)
                for entry in os.listdir(self.dir):
                    path = os.path.join(self.dir, entry)
                    shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)

    def test_current_directory_removed_while_running(self):
        write_tone_wav(os.path.join(self.dir, "wake.wav"), 1000, 300)
        recording = self.sound_alarm(before_go=lambda: shutil.rmtree(self.dir))
        pieces = self.assert_ends_with_the_tone(recording)
        self.assertEqual(len(recording.sounds()), 1, pieces)  # no directory, no file to look for: the tone alone

    def test_sound_server_going_away_in_the_middle_of_the_tone(self):
        server = SoundServer()
        self.addCleanup(server.close)
        probe = start_probe(server.env, self.dir)
        probe.stdin.write("go\n")
        probe.stdin.flush()
        tone_playing = wait_for(lambda: "1ch 48000Hz" in server.pactl("list", "sink-inputs"), 15)
        self.assertTrue(tone_playing)
        server.server.kill()
        code, stdout, stderr, seconds = finish_probe(probe, 30, go=None)
        self.assertEqual((code, stderr), (0, ""))
        self.assertRegex(stdout, r"^signal \d+\n$")
        self.assertLess(seconds, 3.5)


class NoSoundLibraries(unittest.TestCase):
    def test_signal_is_skipped_at_once(self):
        """ALSA and libsndfile are opened only when wanted; where they cannot be, the clock is silent."""
        directory = tempfile.mkdtemp(prefix="trelkin-hostile-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        write_tone_wav(os.path.join(directory, "wake.wav"), 1000, 300)
        broken = os.path.join(directory, "lib")
        os.mkdir(broken)
        for name in ("libasound.so.2", "libsndfile.so.1"):  # found first, and no library
            open(os.path.join(broken, name), "wb").close()
        env = dict(os.environ, LD_LIBRARY_PATH=broken)
        code, stdout, stderr, seconds = finish_probe(start_probe(env, directory), 30)
        self.assertEqual((code, stderr), (0, ""))
        self.assertRegex(stdout, r"^signal \d+\n$")
        self.assertLess(seconds, 2.0)


class NoSoundServer(unittest.TestCase):
    def test_signal_is_skipped_at_once(self):
        directory = tempfile.mkdtemp(prefix="trelkin-hostile-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        write_tone_wav(os.path.join(directory, "wake.wav"), 1000, 300)
        env = dict(os.environ, PULSE_SERVER="unix:/nonexistent/trelkin-no-server")
        code, stdout, stderr, seconds = finish_probe(start_probe(env, directory), 30)
        self.assertEqual((code, stderr), (0, ""))
        self.assertRegex(stdout, r"^signal \d+\n$")
        self.assertLess(seconds, 2.0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
