"""The real program's alarm on the release's own sound server (PulseAudio on Debian 12, PipeWire's
PulseAudio server on Debian 13): while it sounds, the server lists each of its sounds as a stream
of the program's, by its desktop entry's name, id and icon, named for what plays, with an alarm's
role (not "event", which the desktop's alert-sound slider governs); and the wave or the default
sound, then the tone, are heard whole."""

import glob
import os
import re
import sys
import tempfile
import time
import unittest
import warnings

import end_to_end_test as e2e
from clocks import JumpingClock
from common import say, wait_for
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
    """The properties of each stream the server plays, as `pactl list sink-inputs` lists them."""
    streams = []
    for block in sound.pactl("list", "sink-inputs").split("Sink Input #")[1:]:
        streams.append(dict(re.findall(r'^\s+([\w.-]+) = "(.*)"$', block, re.MULTILINE)))
    return streams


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
                seen = []
                last = due + WAVE_SECONDS + MARGIN + e2e.TONE_SECONDS + MARGIN
                while time.monotonic() < last and not (len(seen) == len(titles) and not sink_inputs(sound)):
                    for stream in sink_inputs(sound):
                        if stream not in seen:
                            seen.append(stream)
                    time.sleep(0.1)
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
