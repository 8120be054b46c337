"""The Windows program with its sound server stalled (stopped, as a hung service is) or gone at each
moment of the signal: the clock shows the time again within each sound's length plus 3 s, no box
opens, and once the server answers again the next alarm is heard, wave and tone; ten alarms into a
stalled server leave the program's threads, handles and memory where the first left them.

Each case gives the program a sound server of its own (a null sink, recorded), so that stopping it
stalls nothing else of the session. The program's wall clock is faked through a file and moved
forward to a few seconds before each alarm.

Run inside a wine session (tests/windows_exe/wine_session.py); started outside one, it starts its
own."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if __name__ == "__main__":
    import wine_session  # noqa: E402
    wine_session.run_in_own_session(__file__, "stalled")

from driver import Driver, unescape  # noqa: E402
from clocks import faketime_library  # noqa: E402
from common import say, seconds_of, time_text, wait_for  # noqa: E402
from sound_server import SoundServer  # noqa: E402
from waves import write_tone_wav  # noqa: E402
from dropouts import Heard, StallWatch, program_side  # noqa: E402
from ui_test import ALARM_DAY, CAPTION, DRIVER, EXE, TONE_HZ, TONE_SECONDS, name_controls  # noqa: E402
from wine_session import DEFAULT_SOUND_NOTES, recorder_env  # noqa: E402
from shards import load_tests  # noqa: E402,F401  (ctest runs each case on its own, side by side)

MARGIN = 3.0  # what a sound may hold the clock beyond its own length
TICK = 1.0  # the clock shows the time at the first tick after the signal
SLACK = 1.0  # the test reads the clock through another process
WAVE_HZ = 1000
# What a sound may lose soon after the server stood still: a stream opened then under PipeWire has
# been measured losing 73 ms, less than two of its graph's 43 ms cycles.
AFTER_STALL_LOSS = 0.09

driver = None
PROGRAM_ENV = dict(os.environ)


def setUpModule():
    global driver, PROGRAM_ENV
    # The servers made here record with their own short latency; the program's stream gets the
    # session's.
    PROGRAM_ENV = dict(os.environ)
    os.environ.clear()
    os.environ.update(recorder_env(PROGRAM_ENV))
    driver = Driver(DRIVER, os.environ)


def tearDownModule():
    driver.quit()
    os.environ.update(PROGRAM_ENV)


def hold_bound(sounds):
    """The longest the clock may stand still for an alarm of these sounds (their lengths in s)."""
    return sum(length + MARGIN for length in sounds) + TICK + SLACK


class Server:
    """A sound server for one program, which can be stopped, continued, killed and started again
    at the same place; its null sink recorded."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="trelkin-stalled-pulse-")
        self.servers = [SoundServer(os.path.join(self.dir, "pulse"))]
        self.env = dict(self.servers[0].variables, XDG_RUNTIME_DIR=self.servers[0].dir)

    @property
    def current(self):
        return self.servers[-1]

    def stop(self):
        os.kill(self.current.server.pid, signal.SIGSTOP)

    def resume(self):
        os.kill(self.current.server.pid, signal.SIGCONT)

    def kill(self):
        # The whole server goes: PipeWire's PulseAudio server outlives its graph and keeps the
        # socket, and one started again then could not take it.
        for process in self.current.processes:
            process.kill()
            process.wait()

    def start_again(self):
        # The killed server's directory stays: the socket is where the program looks for it.
        self.servers.append(SoundServer(self.current.dir))

    def heard(self, hz, seconds):
        """Whether `seconds` of the pitch have been recorded since the recording started."""
        recording = self.current.recording(self.current.monitor.mark)
        return any(abs(f - hz) <= 0.02 * hz and recording.seconds(end - start) >= seconds
                   for start, end, f in Heard(recording).pieces)

    def quiet_for(self, seconds, timeout):
        """Polls until the sink has played nothing for `seconds`."""
        def quiet():
            monitor = self.current.monitor
            end = monitor.now_index()
            return not monitor.recording(max(0, end - int(seconds * monitor.RATE)), end).sounds()
        return wait_for(quiet, timeout, interval=0.2)

    def close(self):
        if self.current.server.poll() is None:
            self.resume()  # a stopped server would not end when told to
        for server in reversed(self.servers):
            server.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Clock:
    """The program's wall clock: the real one shifted by whole seconds read from a file, which the
    program reads again every second, so that the clock can be moved while it runs."""

    def __init__(self, directory, start):
        self.file = os.path.join(directory, "offset")
        self.set(start)
        self.env = dict(LD_PRELOAD=faketime_library(EXE), FAKETIME_TIMESTAMP_FILE=self.file, FAKETIME_CACHE_DURATION="1",
                        FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")

    def set(self, clock):
        """From now on the clock reads `clock` (hh:mm:ss of the alarm's day); only forward, after
        the start, so that no wait the system measures on the wall clock is stretched."""
        target = time.mktime(time.strptime(ALARM_DAY + clock, "%Y-%m-%d %H:%M:%S"))
        with open(self.file + ".new", "w") as out:
            out.write("%+d\n" % round(target - time.time()))
        os.replace(self.file + ".new", self.file)


class Copy:
    """trelkin.exe in a scratch directory, on its own sound server and a movable clock."""

    def __init__(self, server, wave_seconds):
        self.dir = tempfile.mkdtemp(prefix="trelkin-stalled-")
        if wave_seconds:
            write_tone_wav(os.path.join(self.dir, "wake.wav"), WAVE_HZ, int(wave_seconds * 1000))
        self.clock = Clock(self.dir, "07:29:30")
        before = {w.hwnd for w in driver.windows(CAPTION)}
        env = dict(PROGRAM_ENV, **server.env, **self.clock.env)
        self.process = subprocess.Popen(["wine", EXE], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = wait_for(lambda: [w for w in driver.windows(CAPTION) if w.hwnd not in before and w.visible], 30)
        if not found:
            self.end()
            raise AssertionError("the window did not appear")
        self.hwnd, self.pid = found[0].hwnd, found[0].pid
        self.controls = name_controls(driver.controls(self.hwnd))

    def shown(self):
        """The clock's text as the system holds it, read without waiting for the program."""
        return unescape(driver.one("title", self.controls["Label3"].hwnd))

    def wait_shown(self, condition, timeout):
        return wait_for(lambda: condition(t := self.shown()) and t, timeout)

    def move_to(self, clock):
        """Moves the clock forward to `clock`; True once it shows that or the second after."""
        self.clock.set(clock)
        later = time_text(seconds_of(clock) + 3)
        return self.wait_shown(lambda t: clock <= t < later, 5)

    def press(self, name, timeout=MARGIN + TICK + SLACK):
        """Presses a button; True once the clock ticks after the press, within `timeout`."""
        driver.post_click(self.controls[name].hwnd)
        # The timer's message comes after every posted one, and never while the press waits in a
        # call (which still answers messages sent by others, as the driver's are): a tick read
        # after the post comes after the press has been handled.
        before = self.shown()
        return bool(self.wait_shown(lambda t: t != before, timeout))

    def arm(self, hhmm):
        driver.set_text(self.controls["Edit2"].hwnd, hhmm)
        return self.press("Button2")

    def sound_on(self):
        return self.press("Button4")

    def usage(self):
        """What the process holds: its threads and working set as Windows counts them, and wine's
        process as Linux sees it (threads, open files, anonymous memory in bytes)."""
        threads, working_set = (int(v) for v in driver.one("usage", self.pid).split())
        with open("/proc/%d/status" % self.process.pid) as status:
            fields = dict(line.split(":", 1) for line in status)
        anonymous = int(fields["RssAnon"].split()[0]) * 1024
        return dict(threads=threads, working_set=working_set, linux_threads=int(fields["Threads"]),
                    files=len(os.listdir("/proc/%d/fd" % self.process.pid)), anonymous=anonymous)

    def boxes(self):
        return [b for b in driver.boxes(self.pid) if b.visible]

    def end(self):
        if self.process.poll() is None:
            if getattr(self, "hwnd", None):
                for box in driver.boxes(self.pid):
                    driver.close(box.hwnd)
                driver.close(self.hwnd)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.process.returncode


def alarm_shown(copy, alarm):
    """When the clock was seen showing the alarm's second (monotonic); None if not within 15 s."""
    seen = copy.wait_shown(lambda t: t >= alarm, 15)
    return time.monotonic() if seen == alarm else None


def held_since(copy, alarm, since, bound):
    """How long the clock has stood still at the alarm's second since `since` (past the bound,
    when it stands still), and the text it showed last."""
    moved = copy.wait_shown(lambda t: t != alarm, max(0.0, since + bound + 5 - time.monotonic()))
    return time.monotonic() - since, moved or "still " + alarm


def alarm_hold(copy, alarm, bound):
    """How long the clock stands still at the alarm's second, and the text it showed last; None
    if it never showed the alarm."""
    since = alarm_shown(copy, alarm)
    return held_since(copy, alarm, since, bound) if since is not None else (None, copy.shown())


class StalledAtEachMoment(unittest.TestCase):
    """One program per case, its server stopped or killed at one moment of an alarm at 07:30 with
    the wave sound on; then the server back and an alarm at 07:32 heard."""
    WAVE = 4.0
    DEFAULT = sum(ms for _, ms in DEFAULT_SOUND_NOTES) / 1000
    # name, the moment (before the program's first press, before the alarm, or once so many
    # seconds of a pitch have been heard), what is done to the server, wake.wav's length
    CASES = [("stopped before the first press", "first press", signal.SIGSTOP, WAVE),
             ("stopped before the alarm", "alarm", signal.SIGSTOP, WAVE),
             ("stopped while the wave plays", (WAVE_HZ, 2.0), signal.SIGSTOP, WAVE),
             ("stopped while the tone plays", (TONE_HZ, 1.0), signal.SIGSTOP, WAVE),
             ("stopped before the default sound", "alarm", signal.SIGSTOP, None),
             ("gone while the wave plays", (WAVE_HZ, 2.0), signal.SIGKILL, WAVE)]

    def the_clock_goes_on_and_the_next_alarm_is_heard(self, name, moment, how, wave):
        say(name)
        server = Server()
        copy = Copy(server, wave)
        try:
            self.stalled_alarm(server, copy, moment, how, wave)
            self.next_alarm_heard(server, copy, wave)
        finally:
            if server.current.server.poll() is None:
                server.resume()
            self.assertEqual(copy.end(), 0)
            server.close()

    def stalled_alarm(self, server, copy, moment, how, wave):
        self.assertTrue(copy.move_to("07:29:55"), copy.shown())
        if moment == "first press":
            server.stop()
        self.assertTrue(copy.sound_on(), "the window does not answer after the sound switch")
        self.assertTrue(copy.arm("0730"), "the window does not answer after the arming")
        server.current.start_recording()
        bound = hold_bound([wave or self.DEFAULT, TONE_SECONDS])
        if moment == "alarm":
            self.assertTrue(copy.wait_shown(lambda t: t >= "07:29:58", 5), copy.shown())
            server.stop()
        if isinstance(moment, tuple):
            since = alarm_shown(copy, "07:30:00")
            self.assertIsNotNone(since, "the alarm's second never showed: %s" % copy.shown())
            hz, seconds = moment
            self.assertTrue(wait_for(lambda: server.heard(hz, seconds), 15, interval=0.2),
                            "%.1f s of %d Hz never heard" % (seconds, hz))
            (server.kill if how == signal.SIGKILL else server.stop)()
            held, moved = held_since(copy, "07:30:00", since, bound)
        else:
            held, moved = alarm_hold(copy, "07:30:00", bound)
        say("the clock stood still %s s at 07:30:00 (bound %.1f s), then showed %s" %
            (held and round(held, 2), bound, moved))
        self.assertIsNotNone(held, "the alarm's second never showed: %s" % moved)
        self.assertLessEqual(held, bound, "the clock stood still past the sounds' lengths plus their margins")
        self.assertEqual(copy.boxes(), [], "a box opened")

    def next_alarm_heard(self, server, copy, wave):
        if server.current.server.poll() is None:
            server.resume()
        else:
            server.start_again()
        # What was held plays out once the server answers; the next alarm is recorded apart from it.
        self.assertTrue(server.quiet_for(1.0, 15), "the sink does not fall quiet")
        self.assertTrue(copy.move_to("07:31:55"), copy.shown())
        self.assertTrue(copy.arm("0732"))
        watch = StallWatch(program_side(copy.process.pid))
        self.addCleanup(watch.close)
        server.current.start_recording()
        length = (wave or self.DEFAULT) + TONE_SECONDS
        self.assertTrue(copy.wait_shown(lambda t: t >= "07:32:00", 10), "the next alarm did not go off")
        self.assertTrue(copy.wait_shown(lambda t: t > "07:32:%02d" % int(length + 1), hold_bound([length])),
                        "the clock did not go on after the next alarm")
        recording = server.current.stop_recording()
        watch.close()
        heard = Heard(recording, watch)
        pieces = heard.pieces
        say("the next alarm: %s" % heard.describe())
        if wave:
            self.assertEqual(len(pieces), 2, heard.describe())
            self.assertAlmostEqual(pieces[0][2], WAVE_HZ, delta=WAVE_HZ * 0.01, msg=heard.describe())
            self.assertTrue(heard.fits(pieces[0], wave, delta=AFTER_STALL_LOSS), heard.describe())
        else:
            self.assertEqual(len(pieces), len(DEFAULT_SOUND_NOTES) + 1, heard.describe())
            for piece, (note_hz, note_ms) in zip(pieces, DEFAULT_SOUND_NOTES):
                self.assertAlmostEqual(piece[2], note_hz, delta=note_hz * 0.01, msg=heard.describe())
                self.assertTrue(heard.fits(piece, note_ms / 1000, delta=AFTER_STALL_LOSS), heard.describe())
        self.assertAlmostEqual(pieces[-1][2], TONE_HZ, delta=2, msg=heard.describe())
        self.assertTrue(heard.fits(pieces[-1], TONE_SECONDS, delta=AFTER_STALL_LOSS), heard.describe())


# A test of each case, so that ctest can run them side by side, each in a session of its own.
for _index, _case in enumerate(StalledAtEachMoment.CASES):
    setattr(StalledAtEachMoment, "test_%d_%s" % (_index, _case[0].replace(" ", "_")),
            lambda self, case=_case: self.the_clock_goes_on_and_the_next_alarm_is_heard(*case))


class TenAlarmsIntoAStalledServer(unittest.TestCase):
    """One program, its server stopped before the first of ten alarms (wave and tone each) and
    kept stopped: each alarm holds the clock within its bound, and after the tenth the process has
    no more threads, handles or memory than after the first."""
    WAVE = 1.0
    ALARMS = 10
    # What may differ after the tenth alarm from the first: wine's own files and memory come and
    # go by a little; one buffer of a tone (192 KiB) or a thread kept per alarm would be nine.
    SLACK = dict(threads=0, linux_threads=0, files=4, working_set=1024 * 1024, anonymous=512 * 1024)

    def test_nothing_grows_from_one_stalled_alarm_to_the_next(self):
        server = Server()
        self.addCleanup(server.close)
        copy = Copy(server, self.WAVE)
        self.addCleanup(copy.end)
        self.addCleanup(server.resume)
        self.assertTrue(copy.move_to("07:29:55"), copy.shown())
        self.assertTrue(copy.sound_on())
        bound = hold_bound([self.WAVE, TONE_SECONDS])
        used = []
        for index in range(self.ALARMS):
            minute = 30 + index
            if index:
                self.assertTrue(copy.move_to("07:%02d:55" % (minute - 1)), copy.shown())
            self.assertTrue(copy.arm("07%02d" % minute), "the window does not answer the arming of alarm %d" % (index + 1))
            if index == 0:
                server.stop()
            held, moved = alarm_hold(copy, "07:%02d:00" % minute, bound)
            self.assertIsNotNone(held, "alarm %d never showed its second: %s" % (index + 1, moved))
            self.assertLessEqual(held, bound, "alarm %d held the clock" % (index + 1))
            self.assertEqual(copy.boxes(), [], "a box opened")
            used.append(copy.usage())
            say("alarm %d: the clock stood still %.2f s; %s" % (index + 1, held, used[-1]))
        for name, slack in self.SLACK.items():
            self.assertLessEqual(used[-1][name], used[0][name] + slack,
                                 "%s after the first alarm and after each: %s" % (name, [u[name] for u in used]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
