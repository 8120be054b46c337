"""The real program while its sound server stops answering (stopped with SIGSTOP, as a stalled
service is) before an alarm, while the wave plays and while the tone plays, and while it is gone:
the clock is held no longer than each sound's length plus 3 s (3 s for a device that does not
open), shows no box, and once the server
answers again the next alarm is heard whole. Ten alarms into a stalled server leave the program's
threads and memory where the first left them."""

import sys
import tempfile
import time
import unittest
import warnings

import end_to_end_test as e2e
from clocks import JumpingClock
from common import say, seconds_of, wait_for
from display import VirtualDisplay
from scenarios import TONE_HZ, TONE_SECONDS
from screen_reader import AccessibilityBus
from sound_server import SoundServer
from shards import load_tests  # noqa: F401  (ctest runs each case on its own, side by side)

warnings.filterwarnings("ignore", category=DeprecationWarning, module=r"pyatspi\.")

WAVE_SECONDS = 4
MARGIN = 3  # what a sound may hold the clock past its own length
ALARM = "07:30:00"
# From the alarm's second until the clock shows a later second: the tick's lag and a screen
# reader's look at it.
READ_LAG = 1.5
# The next alarm comes this many seconds after the server answers again, as a user's next one
# would come later still.
RECOVERY = 8


def setUpModule():
    e2e.display = VirtualDisplay()
    try:
        e2e.bus = AccessibilityBus(e2e.display)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if e2e.bus:
        e2e.bus.close()
    e2e.display.close()


def process_figures(pid):
    """The process's thread count and resident memory in KiB."""
    with open("/proc/%d/status" % pid) as status:
        fields = dict(line.split(":", 1) for line in status if ":" in line)
    return int(fields["Threads"]), int(fields["VmRSS"].split()[0])


class StalledSoundServer(e2e.EndToEnd):
    def setUp(self):
        self.sound = SoundServer()
        self.addCleanup(self.sound.close)
        self.dir = tempfile.mkdtemp(prefix="trelkin-stall-")
        self.clock = JumpingClock(self.dir, e2e.DAY.strip())
        self.clock.set("07:29:00")
        self.program = self.start(clock=self.clock, sound=self.sound, wave_file=WAVE_SECONDS * 1000)
        self.program.click("Button4")  # wave sound on
        self.assertTrue(wait_for(lambda: self.program.showing("Button5"), 5))
        self.program.enter("Edit2", "0730")
        self.program.click("Button2")
        self.program.wait_text("Label4", lambda text: text == ALARM, 5)

    def next_alarm(self, lead=2.5):
        """Sets the clock `lead` seconds before the alarm; returns when it is due (monotonic)."""
        self.clock.set("07:29:%02d" % (60 - round(lead)))
        return self.clock.real_time_of(ALARM)

    def held_for(self, due, bound):
        """How long after `due` the clock showed a later second than the alarm's, read as a screen
        reader reads it; None if not within `bound` and the lag of a look."""
        shown = lambda: (lambda text: text and seconds_of(text) > seconds_of(ALARM) and text)(self.program.text("Label3"))
        wait_for(lambda: time.monotonic() > due + 0.5, 5)
        if not wait_for(shown, bound + READ_LAG):
            return None
        return round(time.monotonic() - due, 2)

    def tones(self, due):
        """The tones heard so far of the alarm due at `due`: (seconds after `due`, seconds long)."""
        return [(start, seconds) for start, seconds, hz in e2e.signal_pieces(self.sound, due, time.monotonic())
                if abs(hz - TONE_HZ) < 2]

    def assert_heard_whole(self, due):
        """The alarm due at `due` gave the wave, then the tone, each whole."""
        # A server that was stopped may keep a sound's end waiting: PipeWire's ALSA device, once
        # its graph has stood still, says more is still to play than is, by more each time, and
        # the tone comes that much later. Each sound may take its length and its margin.
        last = due + WAVE_SECONDS + MARGIN + TONE_SECONDS + MARGIN + e2e.SIGNAL_LATENCY
        tone_over = lambda: any(due + start + seconds + 0.5 < time.monotonic() for start, seconds in self.tones(due))
        wait_for(lambda: time.monotonic() > due + WAVE_SECONDS + TONE_SECONDS and tone_over(),
                 last - time.monotonic() + 1, interval=0.25)
        pieces = e2e.signal_pieces(self.sound, due, time.monotonic())
        say("the next alarm, the server answering again:", pieces)
        # A machine busy elsewhere may delay a sound (an underrun, from which the device
        # recovers); what counts is that each is heard at its pitch, in whole, in its order.
        sounds = []
        for start, seconds, hz in pieces:
            if sounds and abs(sounds[-1][2] - hz) < 0.02 * hz:
                sounds[-1][1] += seconds
            else:
                sounds.append([start, seconds, hz])
        self.assertEqual([round(hz / 100) for _, _, hz in sounds], [10, 3], pieces)
        self.assertAlmostEqual(sounds[0][1], WAVE_SECONDS, delta=0.15, msg=pieces)
        self.assert_tone(sounds[1])

    def test_stopped_at_each_moment_of_the_signal_holds_the_clock_no_longer_than_each_sound_may(self):
        moments = (  # (what, when it stops after the alarm's second, the longest the clock is held)
            ("stopped before the alarm", -1.0, MARGIN + MARGIN),
            ("stopped while the wave plays", 1.5, WAVE_SECONDS + MARGIN + MARGIN),
            ("stopped while the tone plays", WAVE_SECONDS + 1.5, WAVE_SECONDS + TONE_SECONDS + MARGIN),
        )
        for what, stop_after, bound in moments:
            with self.subTest(what):
                due = self.next_alarm()
                wait_for(lambda: time.monotonic() >= due + stop_after, 10)
                self.sound.stall()
                # The tone's margin counts from when it began, which a server that was stopped
                # before may have put off (see assert_heard_whole).
                tones = self.tones(due)
                if tones:
                    bound = max(bound, round(tones[0][0] + TONE_SECONDS + MARGIN, 2))
                held = self.held_for(due, bound)
                say(what + ": the clock went on", held, "s after the alarm's second; at most", bound)
                self.sound.resume()
                self.assertIsNotNone(held, "the clock stayed held")
                self.assertIsNone(self.program.box())
                self.assert_heard_whole(self.next_alarm(lead=RECOVERY))

    def test_gone_before_the_alarm_the_clock_goes_on_at_once(self):
        for process in self.sound.processes:
            process.kill()
            process.wait()
        due = self.next_alarm()
        held = self.held_for(due, 1)
        say("the server gone: the clock went on", held, "s after the alarm's second")
        self.assertIsNotNone(held, "the clock stayed held")
        self.assertIsNone(self.program.box())
        self.assertIsNone(self.program.process.poll())

    def test_ten_alarms_into_a_stalled_server_leave_threads_and_memory_as_the_first_did(self):
        self.sound.stall()
        figures = []
        for alarm in range(10):
            due = self.next_alarm(lead=1.5)
            self.assertIsNotNone(self.held_for(due, MARGIN + MARGIN), "alarm %d" % alarm)
            figures.append(process_figures(self.program.process.pid))
        say("threads and resident KiB after each alarm into the stalled server:", figures)
        self.assertLessEqual(max(threads for threads, _ in figures), figures[0][0], figures)
        self.assertLess(max(kib for _, kib in figures) - figures[0][1], 2048, figures)
        self.assertIsNone(self.program.box())
        self.sound.resume()
        self.assert_heard_whole(self.next_alarm(lead=RECOVERY))


if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
