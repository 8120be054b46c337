"""The real program's alarm on the release's own sound server (PulseAudio on Debian 12, PipeWire's
PulseAudio server on Debian 13): while it sounds, the server lists each of its sounds as a stream
of the program's, by its desktop entry's name, id and icon, named for what plays, with an alarm's
role (not "event", which the desktop's alert-sound slider governs); and the wave or the default
sound, then the tone, are heard whole."""

import glob
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

import end_to_end_test as e2e
from clocks import JumpingClock
from common import say, stop, wait_for
from scenarios import TONE_SECONDS
from sound_server import SoundServer
# The display and the screen reader's bus, as the stalled-server test has them.
from stalled_sound_test import setUpModule, tearDownModule  # noqa: F401

warnings.filterwarnings("ignore", category=DeprecationWarning, module=r"pyatspi\.")

ALARM = "07:30:00"
WAVE_SECONDS = 2
MARGIN = 3
# The desktop entry's id is its file's name.
PROGRAM_ID = os.path.basename(glob.glob(os.path.join(os.path.dirname(__file__), "..", "resources", "*.desktop"))[0])[:-len(".desktop")]
PROGRAMS = {"application.name": "Трелькин", "application.id": PROGRAM_ID, "application.icon_name": PROGRAM_ID,
            "media.role": "alarm"}
TONE_TITLE = "Тон 300 Гц"


def sink_inputs(sound):
    """The properties of each stream the server plays, by its index, as `pactl list sink-inputs`
    lists them."""
    streams = {}
    for block in sound.pactl("list", "sink-inputs").split("Sink Input #")[1:]:
        index = block.split(None, 1)[0]
        streams[index] = dict(re.findall(r'^\s+([\w.-]+) = "(.*)"$', block, re.MULTILINE))
    return streams


class StreamWatch:
    """Every stream the server plays from now on, in the order they came, each once by its index
    with the properties last listed for it (a server may add or change some while a stream
    plays: PipeWire's does just after listing it). `pactl subscribe` wakes the watch as a stream
    appears or changes: a short sound on a busy machine could come and go between two looks."""

    def __init__(self, sound):
        self.sound = sound
        self.seen = {}
        self.lock = threading.Lock()
        self.events = subprocess.Popen(["pactl", "subscribe"], env=dict(sound.env, LC_ALL="C"),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)
        self.thread = threading.Thread(target=self._follow, daemon=True)
        self.thread.start()

    def _follow(self):
        for line in self.events.stdout:
            if "'new' on sink-input" in line or "'change' on sink-input" in line:
                self.look()

    def look(self):
        """Takes in the streams playing now; whether any is."""
        streams = sink_inputs(self.sound)
        with self.lock:
            for index, properties in streams.items():
                self.seen[index] = properties  # a dict keeps the order in which they came
        return bool(streams)

    def streams(self):
        with self.lock:
            return list(self.seen.values())

    def close(self):
        stop(self.events)
        self.thread.join(5)
        self.events.stdout.close()


class TheProgramsStream(e2e.EndToEnd):
    def test_each_sound_of_an_alarm_is_the_programs_stream_named_for_what_plays(self):
        cases = (  # (what, the wave file's length in ms or none, the streams' names in order)
            ("the wave, then the tone", WAVE_SECONDS * 1000, ["wake.wav", TONE_TITLE]),
            ("no wave file: the default sound, then the tone", False, ["Звук по умолчанию", TONE_TITLE]),
        )
        for what, wave_file, titles in cases:
            with self.subTest(what):
                sound = SoundServer()
                self.addCleanup(sound.close)
                clock = JumpingClock(tempfile.mkdtemp(prefix="trelkin-stream-"), e2e.DAY.strip())
                clock.set("07:29:00")
                program = self.start(clock=clock, sound=sound, wave_file=wave_file)
                program.click("Button4")  # wave sound on
                self.assertTrue(wait_for(lambda: program.showing("Button5"), 5))
                program.enter("Edit2", "0730")
                program.click("Button2")
                program.wait_text("Label4", lambda text: text == ALARM, 5)
                clock.set("07:29:57")
                due = clock.real_time_of(ALARM)
                # Every stream seen while the alarm sounds, in the order they came.
                watch = StreamWatch(sound)
                self.addCleanup(watch.close)
                last = due + WAVE_SECONDS + MARGIN + TONE_SECONDS + MARGIN
                while time.monotonic() < last and (watch.look() or len(watch.streams()) < len(titles)):
                    time.sleep(0.1)
                watch.close()
                seen = watch.streams()
                say(what + ": the server listed", [stream.get("media.name") for stream in seen])
                self.assertEqual([stream.get("media.name") for stream in seen], titles, seen)
                for stream in seen:
                    self.assertEqual({key: stream.get(key) for key in PROGRAMS}, PROGRAMS, stream)
                pieces = e2e.signal_pieces(sound, due, time.monotonic())
                say(what + ": heard", pieces)
                if wave_file:
                    self.assertEqual([round(hz / 100) for _, _, hz in pieces], [10, 3], pieces)
                    self.assertAlmostEqual(pieces[0][1], WAVE_SECONDS, delta=0.15, msg=pieces)
                self.assertGreaterEqual(len(pieces), 2, pieces)
                self.assert_tone(pieces[-1])
                self.assertIsNone(program.box())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
