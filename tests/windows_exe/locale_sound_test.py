"""The Windows program under a Russian and a neutral locale: the large clocks as drawn at 96, 120
and 144 pixels per inch, wake.wav from long and Cyrillic folders, and the wave formats, each
recorded at the session's null sink.

Run inside a wine session (tests/windows_exe/wine_session.py); started outside one, it starts its
own. The Russian locale is made into a private directory when the system has none."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if __name__ == "__main__":
    import wine_session  # noqa: E402
    wine_session.run_in_own_session(__file__, "locale")

from driver import Driver  # noqa: E402
from clocks import faked_clock_env  # noqa: E402
from common import wait_for  # noqa: E402
from common import say, seconds_of  # noqa: E402
from ui_test import (ALARM_DAY, CAPTION, DRIVER, EXE, PATTERN, TONE_HZ, TONE_SECONDS,  # noqa: E402
                     find_built, windows_path)
from dropouts import Heard, StallWatch, program_side  # noqa: E402
import wine_session  # noqa: E402
from wine_session import DEFAULT_SOUND_NOTES, DETACHED, Monitor, recorder_env  # noqa: E402
from shards import load_tests  # noqa: E402,F401  (ctest runs each case on its own, side by side)

RUSSIAN, NEUTRAL = "ru_RU.UTF-8", "C.UTF-8"
LOCALES = (RUSSIAN, NEUTRAL)
DENSITIES = (96, 120, 144)
DESIGN_DPI = 120
CLOCK_EM, WINDOW_EM = 40, 13  # the characters' heights in pixels at the design's density
FAKED_START = "07:29:55"

MOVE_HOOK = find_built("TRELKIN_MOVE_HOOK", "tests/windows_exe/move_hook.dll")

monitor = None
drivers = {}


def locale_dir():
    """LOCPATH for the Russian locale: none where the system has it, else one made here."""
    if "ru_RU.utf8" in subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split():
        return None
    directory = os.path.join(wine_session.build_tree(), "locales")
    if not os.path.exists(os.path.join(directory, RUSSIAN, "LC_CTYPE")):
        # Made aside and moved in whole: the test's shards may make it at the same time.
        os.makedirs(directory, exist_ok=True)
        aside = tempfile.mkdtemp(dir=directory)
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", os.path.join(aside, RUSSIAN)],
                       check=True, capture_output=True)
        try:
            os.rename(os.path.join(aside, RUSSIAN), os.path.join(directory, RUSSIAN))
        except OSError:
            if not os.path.exists(os.path.join(directory, RUSSIAN, "LC_CTYPE")):
                raise
        shutil.rmtree(aside, ignore_errors=True)
    return directory


LOCPATH = locale_dir()


def locale_env(lang):
    env = dict(os.environ, LANG=lang, LC_ALL=lang)
    env.pop("LOCPATH", None)
    if lang == RUSSIAN and LOCPATH:
        env["LOCPATH"] = LOCPATH
    return env


def driver_for(lang):
    if lang not in drivers:
        drivers[lang] = Driver(DRIVER, locale_env(lang))
    return drivers[lang]


def quit_drivers():
    for driver in drivers.values():
        driver.quit()
    drivers.clear()


def set_density(dpi):
    quit_drivers()
    wine_session.set_density(dpi)


def setUpModule():
    global monitor
    monitor = Monitor(recorder_env(os.environ))


def tearDownModule():
    monitor.close()
    quit_drivers()


class Copy:
    """trelkin.exe started by wine in a directory under a locale (on a faked clock when `clock` is
    given), its window found by the driver of that locale; moved into `move_to` once it runs."""

    def __init__(self, directory, lang, clock=None, move_to=None):
        self.driver = driver_for(lang)
        before = {w.hwnd for w in self.driver.windows(CAPTION)}
        env = locale_env(lang)
        if clock:
            env = faked_clock_env(env, ALARM_DAY + clock, EXE)
        if move_to:
            env["TRELKIN_MOVE_TO"] = windows_path(move_to)
        self.process = subprocess.Popen(["wine", EXE], cwd=directory, env=env, **DETACHED)
        found = wait_for(lambda: [w for w in self.driver.windows(CAPTION) if w.hwnd not in before and w.visible], 30)
        if not found:
            self.end()
            raise AssertionError("the window did not appear")
        self.hwnd, self.pid = found[0].hwnd, found[0].pid
        if move_to:
            assert self.driver.ask("inject", windows_path(MOVE_HOOK), self.hwnd) == ["injected"]
        self.controls = self.driver.controls(self.hwnd)

    def by_text(self, pattern):
        return sorted((c for c in self.controls if re.fullmatch(pattern, self.driver.text(c.hwnd))), key=lambda c: c.box[0])

    def control(self, kind, text):
        return next(c for c in self.controls if c.cls.lower() == kind and c.visible and c.text == text)

    def end(self):
        if self.process.poll() is None:
            if getattr(self, "hwnd", None):
                self.driver.close(self.hwnd)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class LargeClocks(unittest.TestCase):
    """The digits as drawn: at their size and in one piece, not a small bitmap face spaced out."""

    @classmethod
    def tearDownClass(cls):
        set_density(DESIGN_DPI)

    def ink(self, driver, control):
        left, top, width, height, rows, columns = (int(v) for v in driver.one("ink", control.hwnd).split())
        return width, height, rows

    def test_clock_digits_at_their_size_under_each_locale_and_density(self):
        for dpi in DENSITIES:
            set_density(dpi)
            scale = dpi / DESIGN_DPI
            for lang in LOCALES:
                with self.subTest(dpi=dpi, lang=lang):
                    directory = tempfile.mkdtemp(prefix="trelkin-font-")
                    copy = Copy(directory, lang)
                    try:
                        driver = copy.driver
                        self.assertTrue(wait_for(lambda: copy.by_text(r"\d\d:\d\d:\d\d")
                                                 and driver.text(copy.by_text(r"\d\d:\d\d:\d\d")[0].hwnd) != "00:00:00", 5))
                        clocks = copy.by_text(r"\d\d:\d\d:\d\d")
                        self.assertEqual(len(clocks), 2, copy.controls)
                        label = copy.by_text("Текущее время")[0]
                        client_width = int(driver.one("client", copy.hwnd).split()[0])
                        asked = driver.one("font", -round(CLOCK_EM * scale), 204, "MS Sans Serif")
                        for name, control in (("Label3", clocks[0]), ("Label4", clocks[1])):
                            width, height, rows = self.ink(driver, control)
                            say("%d dpi %s %s: digits %d px high, %d wide in a %dx%d box (the mapper gives %s)"
                                % (dpi, lang, name, height, width, control.box[2], control.box[3], asked))
                            # Digits stand about 0.7 of the characters' height in a scalable face.
                            self.assertGreaterEqual(height, 0.6 * CLOCK_EM * scale, name)
                            self.assertLessEqual(height, 0.85 * CLOCK_EM * scale, name)
                            self.assertEqual(rows, height, "%s: every row of the digits holds ink" % name)
                            # Eight characters of a proportional face; spaced out, they came to 9.4
                            # heights. (At 144 dpi Label4 reaches past the window's edge.)
                            self.assertLess(width, 7 * height, name)
                            if control.box[0] + control.box[2] <= client_width:
                                self.assertGreater(width, 4 * height, name)
                        width, height, rows = self.ink(driver, label)
                        say("%d dpi %s the window font: %d px high, %d wide" % (dpi, lang, height, width))
                        self.assertGreaterEqual(height, 0.75 * WINDOW_EM * scale, "Label6")
                        self.assertLessEqual(height, 1.2 * WINDOW_EM * scale, "Label6")
                    finally:
                        self.assertEqual(copy.end(), 0)
                        shutil.rmtree(directory, ignore_errors=True)


def write_wave(path, options, rate, channels, hz, seconds, level):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-t", "wav", *options, path,
                    "synth", str(seconds), "sine", str(hz), "vol", str(level)], check=True)


def one_sided_ms(samples, rate, threshold=500):
    """The longest stretch, in ms, on one side of zero and beyond the threshold."""
    longest = run = 0
    side = 0
    for value in samples:
        now = 1 if value >= threshold else -1 if value <= -threshold else 0
        run = run + 1 if now and now == side else (1 if now else 0)
        side = now
        longest = max(longest, run)
    return longest * 1000 / rate


# The folder the program starts in, under each locale: one named in Cyrillic with a space, and
# one whose path (as the program reads it) is past 260 characters.
SHORT_NAME = "Мой будильник"
LONG_NAMES = ["Мой будильник %02d со звуком" % i for i in range(12)]
# name: (sox's options for its encoding, rate, channels, pitch, seconds, level)
FORMATS = {
    "u8_8k_mono": (["-e", "unsigned-integer", "-b", "8"], 8000, 1, 700, 0.4, 0.3),
    "s16_44k_stereo": (["-e", "signed-integer", "-b", "16"], 44100, 2, 1000, 0.5, 0.5),
    "s24_96k_6ch": (["-e", "signed-integer", "-b", "24"], 96000, 6, 1300, 0.3, 0.25),
    "s32_192k_8ch": (["-e", "signed-integer", "-b", "32"], 192000, 8, 1100, 0.35, 0.4),
    "f32_48k_stereo": (["-e", "floating-point", "-b", "32"], 48000, 2, 900, 0.6, 0.35),
    "f64_22k_mono": (["-e", "floating-point", "-b", "64"], 22050, 1, 800, 0.45, 0.3),
    "ima_adpcm_22k_mono": (["-e", "ima-adpcm"], 22050, 1, 1200, 0.4, 0.3),
    "ms_adpcm_22k_stereo": (["-e", "ms-adpcm"], 22050, 2, 600, 0.5, 0.4),
    "mu_law_8k_mono": (["-e", "mu-law"], 8000, 1, 500, 0.4, 0.3),
    "a_law_8k_stereo": (["-e", "a-law"], 8000, 2, 1000, 0.3, 0.45),
}


class WakeWave(unittest.TestCase):
    """The alarm at 07:30 with the wave sound on, recorded: wake.wav, then the tone."""

    def alarm(self, directory, lang):
        # Wine starts no process in a folder of 260 characters or more: started beside it, the
        # program is moved into it.
        long = len(windows_path(directory)) >= 260
        copy = Copy(os.path.dirname(directory) if long else directory, lang, clock=FAKED_START,
                    move_to=directory if long else None)
        self.addCleanup(copy.end)
        driver = copy.driver
        clock = copy.by_text(r"\d\d:\d\d:\d\d")[0]
        shown = wait_for(lambda: (t := driver.text(clock.hwnd)) != "00:00:00" and t, 5)
        self.assertTrue(shown and seconds_of(shown) < seconds_of("07:29:59"), "the faked clock shows %s" % shown)
        driver.click(copy.control("button", "звук выкл").hwnd)
        entry = copy.control("edit", PATTERN)
        driver.set_text(entry.hwnd, "0730")
        driver.click(next(c for c in copy.controls if c.cls.lower() == "button" and c.box[1] == entry.box[1]).hwnd)
        watch = StallWatch(program_side(copy.process.pid))
        self.addCleanup(watch.close)
        monitor.start_recording()
        self.assertTrue(wait_for(lambda: driver.text(entry.hwnd) == PATTERN, 15), "the alarm did not go off")
        self.assertTrue(wait_for(lambda: driver.text(clock.hwnd) > "07:30:02", 20), "the clock goes on after the signal")
        recording = monitor.stop_recording()
        watch.close()
        self.assertEqual(copy.end(), 0)
        return Heard(recording, watch)

    def assert_tone(self, heard, piece):
        self.assertAlmostEqual(piece[2], TONE_HZ, delta=2, msg=heard.describe())
        self.assertTrue(heard.fits(piece, TONE_SECONDS), heard.describe())

    def assert_default_then_tone(self, heard):
        self.assertEqual(len(heard.pieces), len(DEFAULT_SOUND_NOTES) + 1, heard.describe())
        for piece, (note_hz, note_ms) in zip(heard.pieces, DEFAULT_SOUND_NOTES):
            self.assertAlmostEqual(piece[2], note_hz, delta=note_hz * 0.01, msg=heard.describe())
            self.assertTrue(heard.fits(piece, note_ms / 1000), heard.describe())
        # A sound's start may go to a stream that a busy machine starts late, but the last note
        # follows the first in the same stream: what it lacks was cut at the sound's end, as a
        # device closed once its last buffer was reported done cut 39 ms of it.
        last = heard.pieces[len(DEFAULT_SOUND_NOTES) - 1]
        self.assertTrue(heard.fits(last, DEFAULT_SOUND_NOTES[-1][1] / 1000, delta=0.02), heard.describe())
        self.assert_tone(heard, heard.pieces[-1])

    def assert_wave_then_tone(self, heard, hz, seconds, level=None):
        recording, pieces = heard.recording, heard.pieces
        self.assertEqual(len(pieces), 2, heard.describe())
        start, end, pitch = pieces[0]
        peak = max(abs(v) for v in recording.samples[start:end]) / 32768
        # Up to a window of the pieces before the tone's piece, which may begin that late.
        step = one_sided_ms(recording.samples[start:pieces[1][0] - recording.rate // 50], recording.rate)
        say("wake.wav %.1f Hz for %.3f s at %.3f, on one side of zero for %.1f ms at most"
            % (pitch, heard.seconds(pieces[0]), peak, step))
        self.assertAlmostEqual(pitch, hz, delta=hz * 0.005, msg=heard.describe())
        self.assertTrue(heard.fits(pieces[0], seconds), heard.describe())
        if level is not None:
            self.assertAlmostEqual(peak, level, delta=0.06, msg="the level")
        # A sine of 500 Hz or more stays on one side of zero for 1 ms at most; a step lasts longer.
        self.assertLessEqual(step, 1.0, "a click in or after the wave")
        self.assert_tone(heard, pieces[1])

    def folder(self, long):
        base = tempfile.mkdtemp(prefix="trelkin-wave-")
        self.addCleanup(shutil.rmtree, base, True)
        directory = os.path.join(base, *(LONG_NAMES if long else [SHORT_NAME]))
        os.makedirs(directory)
        windows_length = len(windows_path(directory))
        self.assertGreater(windows_length, 260) if long else self.assertLess(windows_length, 260)
        return directory

    def test_wake_wav_from_cyrillic_and_long_folders_under_both_locales(self):
        for long in (False, True):
            for lang in LOCALES:
                with self.subTest(long=long, lang=lang):
                    directory = self.folder(long)
                    write_wave(os.path.join(directory, "wake.wav"), ["-e", "signed-integer", "-b", "16"], 22050, 1, 1000, 0.4, 0.3)
                    self.assert_wave_then_tone(self.alarm(directory, lang), 1000, 0.4, 0.3)

    def test_missing_or_unplayable_wake_wav_in_a_long_folder_gives_the_default_sound(self):
        for content in (None, b"RIFF\x04\x00\x00\x00WAVE", b"not a wave file at all"):
            with self.subTest(content=content):
                directory = self.folder(True)
                if content is not None:
                    with open(os.path.join(directory, "wake.wav"), "wb") as out:
                        out.write(content)
                self.assert_default_then_tone(self.alarm(directory, NEUTRAL))

    def test_every_format_at_its_pitch_length_and_level_without_a_click(self):
        directory = self.folder(False)
        for name, (options, rate, channels, hz, seconds, level) in FORMATS.items():
            with self.subTest(name):
                write_wave(os.path.join(directory, "wake.wav"), options, rate, channels, hz, seconds, level)
                say(name)
                self.assert_wave_then_tone(self.alarm(directory, NEUTRAL), hz, seconds, level)


if __name__ == "__main__":
    unittest.main(verbosity=2)
