"""The real sound output into a sound server: the wave file, then 300 Hz for 3000 ms."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from clocks import program_command
from sound_server import SoundServer
from waves import write_tone_wav

PROBE = os.environ["TRELKIN_SOUND_PROBE"]


def play(env, wave_path):
    done = subprocess.run(program_command(PROBE) + [wave_path], env=env, capture_output=True, text=True, timeout=30)
    return dict(line.split() for line in done.stdout.splitlines()), done.stderr


# name: (sox's options for the file's type and encoding, sample rate, channels). Each file is named
# wake.wav whatever it holds, and holds 0.4 s of 1000 Hz at 30 % of full scale in every channel.
FORMATS = {
    "u8_8k_mono": (["-t", "wav", "-e", "unsigned-integer", "-b", "8"], 8000, 1),
    "s16_44k_stereo": (["-t", "wav", "-e", "signed-integer", "-b", "16"], 44100, 2),
    "s24_96k_6ch": (["-t", "wav", "-e", "signed-integer", "-b", "24"], 96000, 6),
    "s32_192k_8ch": (["-t", "wav", "-e", "signed-integer", "-b", "32"], 192000, 8),
    "f32_48k_stereo": (["-t", "wav", "-e", "floating-point", "-b", "32"], 48000, 2),
    "f64_22k_mono": (["-t", "wav", "-e", "floating-point", "-b", "64"], 22050, 1),
    "f32_192k_8ch": (["-t", "wav", "-e", "floating-point", "-b", "32"], 192000, 8),
    "mu_law_8k_mono": (["-t", "wav", "-e", "mu-law"], 8000, 1),
    "a_law_8k_stereo": (["-t", "wav", "-e", "a-law"], 8000, 2),
    "ima_adpcm_22k_mono": (["-t", "wav", "-e", "ima-adpcm"], 22050, 1),
    "vorbis_44k_stereo": (["-t", "ogg"], 44100, 2),
    "flac_96k_6ch": (["-t", "flac", "-b", "24"], 96000, 6),
}
LEVEL = 0.3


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


    def test_every_format_the_decoder_opens_is_heard_at_its_pitch_length_and_level(self):
        for name, (options, rate, channels) in FORMATS.items():
            with self.subTest(name):
                fixture = os.path.join(self.dir, "wake.wav")
                subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), *options, fixture,
                                "synth", "0.4", "sine", "1000", "vol", str(LEVEL)], check=True)
                recording, pieces, _ = self.record(fixture)
                self.assertEqual(len(pieces), 2, recording.describe())
                start, end, hz = pieces[0]
                self.assertAlmostEqual(hz, 1000, delta=5, msg=recording.describe())
                self.assertAlmostEqual(recording.seconds(end - start), 0.4, delta=0.05, msg=recording.describe())
                peak = max(abs(v) for v in recording.samples[start:end]) / 32768
                self.assertAlmostEqual(peak, LEVEL, delta=0.06, msg=name)
                self.assert_tone(recording, pieces[1])
                print("    %s: %.1f Hz, %.3f s, peak %.3f, then %.1f Hz for %.3f s" % (
                    name, hz, recording.seconds(end - start), peak, pieces[1][2],
                    recording.seconds(pieces[1][1] - pieces[1][0])), file=sys.stderr)


class ThroughAlsa(unittest.TestCase):
    """Where no sound server answers the program's own client, the sound goes to ALSA's default
    device: here ALSA's plugin to the server, named in the user's ALSA configuration."""

    def test_the_wave_and_the_tone_are_heard_whole_through_alsas_device(self):
        server = SoundServer()
        self.addCleanup(server.close)
        home = tempfile.mkdtemp(prefix="trelkin-alsa-")
        with open(os.path.join(home, ".asoundrc"), "w") as out:
            for kind in ("pcm", "ctl"):
                out.write('%s.!default { type pulse server "unix:%s" }\n' % (kind, server.socket))
        fixture = os.path.join(home, "wake.wav")
        write_tone_wav(fixture, 1000, 400)
        env = dict(server.env, HOME=home, PULSE_SERVER="unix:/nonexistent/trelkin-no-server")
        server.start_recording()
        times, stderr = play(env, fixture)
        recording = server.stop_recording()
        self.assertEqual(stderr, "")
        pieces = recording.pieces()
        self.assertEqual([round(hz / 100) for _, _, hz in pieces], [10, 3], recording.describe())
        self.assertAlmostEqual(recording.seconds(pieces[0][1] - pieces[0][0]), 0.4, delta=0.05, msg=recording.describe())
        self.assertAlmostEqual(pieces[1][2], 300, delta=2, msg=recording.describe())
        self.assertAlmostEqual(recording.seconds(pieces[1][1] - pieces[1][0]), 3.0, delta=0.05, msg=recording.describe())
        self.assertGreaterEqual(int(times["tone"]), 2950)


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
