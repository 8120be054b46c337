"""What a user does with the clock and what they must see and hear, written once in the window's
own terms (its captions, entries, buttons, boxes, the two clocks, the sounds) and performed by one
driver per build: tests/linux_driver.py (the program on Xvfb, read through AT-SPI, the release's
sound server) and tests/windows_exe/windows_driver.py (trelkin.exe under wine, the UI driver, the
null sink).

A driver's programs answer the calls the scenarios make below (start, text, click, enter, key,
box...). A driver says what its system can do in `missing`: a capability's name and why it is not
there; a scenario that needs one says so with @needs and is skipped, with that reason, where it
is missing.

    python3 tests/linux_driver.py [GROUP[.test_name]]...
    python3 tests/windows_exe/windows_driver.py [GROUP[.test_name]]...

run the named groups (the classes below; all when none) on that build, and list each scenario as
run or skipped, with why; they exit with 77 when every one was skipped."""

import subprocess
import sys
import time
import unittest

from common import say, seconds_of, time_text, wait_for
from display import contrast_ratio
from shards import cases

CAPTION = "Трелькин 1.1"
TITLE = "Трелькин"
UNARMED, ARMED, PATTERN = "Установить", "Установлено", "ччмм"
# The window's controls in the order of its layout.
LAYOUT = ["Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Button6", "Button1", "Edit1", "Edit2",
          "Button2", "Button3", "Button4", "Button5"]
# Where the layout puts them at a line of 16 pixels (at 120 pixels per inch on Windows): left, top,
# and width and height for those that do not size themselves to their text. Button4 and Button5
# share one place.
DESIGN = {"Label1": (64, 144), "Label2": (64, 104), "Label3": (64, 40), "Label4": (280, 40), "Label5": (312, 16),
          "Label6": (104, 16), "Button6": (328, 192, 113, 25), "Button1": (328, 104, 113, 25),
          "Edit1": (224, 104, 57, 24), "Edit2": (224, 144, 57, 24), "Button2": (328, 144, 113, 25),
          "Button3": (184, 192, 113, 25), "Button4": (64, 192, 81, 25), "Button5": (64, 192, 81, 25)}
START_TEXTS = {"Label1": "Время сигнала", "Label2": "Период  сигнала, мин.", "Label3": "00:00:00",
               "Label4": "00:00:00", "Label5": "Время сигнала", "Label6": "Текущее время", "Button6": "Выход",
               "Button1": UNARMED, "Edit1": "7", "Edit2": PATTERN, "Button2": UNARMED, "Button3": "Инфо",
               "Button4": "звук выкл", "Button5": "звук вкл"}
TONE_HZ, TONE_SECONDS = 300, 3.0
WAVE_HZ, WAVE_MS = 1000, 400
ABOUT_LINES = 5

# Two schemes a user may choose, by what the system's colours are in each: a dark one (as KDE's
# Breeze Dark has them) and Windows' high-contrast black.
SCHEMES = {
    "dark": {"window": (35, 38, 41), "window text": (252, 252, 252), "button face": (49, 54, 59),
             "button text": (252, 252, 252), "highlight": (61, 174, 233), "highlight text": (252, 252, 252)},
    "high contrast black": {"window": (0, 0, 0), "window text": (255, 255, 255), "button face": (0, 0, 0),
                            "button text": (255, 255, 255), "highlight": (26, 235, 255), "highlight text": (0, 0, 0)},
}
WHITE, SILVER = (255, 255, 255), (192, 192, 192)
HIGH_DENSITY = 192  # pixels per inch

# An entry of the period, and the minutes it arms or the message of its error box.
PERIOD_FORM = "Период сигнала должен быть от 1 до 60 минут."
PERIODS = [("7", 7), (" 7", 7), ("+7", 7), ("07", 7), ("$A", 10), ("0x3C", 60), ("1", 1), ("60", 60),
           ("12a", "'12a' is not a valid integer value."), ("12а", "'12а' is not a valid integer value."),  # a Cyrillic а
           ("", "'' is not a valid integer value."), ("7.5", "'7.5' is not a valid integer value."),
           ("7 ", "'7 ' is not a valid integer value."), ("0", PERIOD_FORM), ("61", PERIOD_FORM)]
# An entry of the fixed time, and the time it arms or the message of its error box.
TIME_FORM = "Время сигнала должно быть в виде ччмм: часы от 00 до 23, минуты от 00 до 59."
FIXED_TIMES = [("0730", "07:30:00"), ("7", "07:07:00"), ("123", "12:23:00"), (" 730", "07:30:00"),
               (" 0730", "00:30:00"), ("2359", "23:59:00"),
               (PATTERN, "'мм' is not a valid integer value."), ("7:30", "'7:' is not a valid integer value."),
               ("", "'' is not a valid integer value."), ("aabb", "'bb' is not a valid integer value."),
               ("730", TIME_FORM), ("2400", TIME_FORM), ("2360", TIME_FORM)]


def needs(capability):
    """A scenario that its driver's system must be able to do `capability` for."""
    def mark(test):
        def run(self):
            reason = self.driver.missing.get(capability)
            if reason:
                self.skipTest("needs %s: %s" % (capability, reason))
            return test(self)
        run.__name__, run.__doc__ = test.__name__, test.__doc__
        return run
    return mark


def read_capabilities(command, names):
    """Of the capabilities named, those the layer's capabilities tool (`command`, printing
    `NAME yes` or `NAME no [why]` a line) does not say its system has, each with why."""
    try:
        lines = subprocess.run(command, capture_output=True, text=True, timeout=60).stdout.splitlines()
    except OSError as error:
        return {name: "no capabilities tool to ask (%s)" % error for name in names}
    answers = dict((line.split(" ", 1) + [""])[:2] for line in lines)
    missing = {}
    for name in names:
        answer = answers.get(name, "")
        if answer == "no" or answer.startswith("no "):
            missing[name] = answer[3:].strip() or "the capabilities tool says the system has none"
        elif answer != "yes" and not answer.startswith("yes "):
            missing[name] = "the capabilities tool does not say the system has it"
    return missing


class Scenario(unittest.TestCase):
    driver = None  # set by the build's driver before the run

    def start(self, **options):
        """A copy of the clock (driver.start's options: clock='hh:mm:ss' on a faked wall clock,
        wave_file=True for a wake.wav of WAVE_HZ for WAVE_MS, sound=True to be heard), ended at
        the test's end."""
        program = self.driver.start(**options)
        self.addCleanup(program.end)
        return program

    def assert_tone(self, heard, piece):
        self.assertAlmostEqual(piece.hz, TONE_HZ, delta=2, msg=heard.describe())
        self.assertTrue(heard.fits(piece, TONE_SECONDS), heard.describe())

    # The sink renders what it plays a period ahead (PipeWire's cycle of 2048 frames at 48 kHz is
    # the longest, 43 ms), and its monitor hands the recording each block as it is rendered: a
    # sound on time may be placed up to a period before its second.
    SINK_PERIOD = 0.05

    def assert_on_time(self, piece):
        """The sound starts within the driver's latency of its second, where it measures one."""
        if self.driver.latency is not None:
            self.assertTrue(-self.SINK_PERIOD <= piece.start < self.driver.latency, piece)

    def arm_fixed_time(self, program, entry):
        program.enter("Edit2", entry)
        program.click("Button2")
        program.wait_text("Button2", lambda text: text == ARMED, 5)


class StartAndEnd(Scenario):
    def test_start_state_and_the_first_tick(self):
        # On a faked clock started on a whole second, and on the machine's own.
        for clock in ("07:29:58", None):
            with self.subTest(clock=clock or "the machine's"):
                program = self.start(clock=clock)
                self.assertEqual(program.caption(), CAPTION)
                self.assertEqual(program.texts(), START_TEXTS)
                self.assertEqual([name for name in LAYOUT if not program.showing(name)], ["Button5"])
                self.assertEqual(program.focused(), "Button6", "the focus at start is on Выход")
                first = program.wait_text("Label3", lambda text: text != "00:00:00", 3)
                now = time.localtime()
                say("first tick %.2f s after the window appeared, showing %s" % (time.monotonic() - program.appeared, first))
                if clock:
                    self.assertIn(first, ("07:29:59", "07:30:00", "07:30:01"))
                else:
                    self.assertLessEqual(abs(seconds_of(first) - (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec)) % 86400, 1)
                program.wait_text("Label3", lambda text: text != first, 3)
                self.assertEqual(program.text("Label3"), time_text(seconds_of(first) + 1))
                self.assertEqual(program.text("Label4"), "00:00:00")
                program.end()

    def test_window_opens_at_its_place_and_size(self):
        program = self.start()
        self.assertTrue(wait_for(lambda: program.outer_box() == (384, 355, 501, 272), 5), program.outer_box())

    def test_sound_switch_shows_one_button_at_a_time(self):
        program = self.start()
        program.click("Button4")
        self.assertTrue(wait_for(lambda: program.showing("Button5"), 5))
        self.assertFalse(program.showing("Button4"))
        self.assertEqual(program.text("Button5"), START_TEXTS["Button5"])
        program.click("Button5")
        self.assertTrue(wait_for(lambda: program.showing("Button4"), 5))
        self.assertFalse(program.showing("Button5"))
        self.assertEqual(program.text("Button4"), START_TEXTS["Button4"])

    def test_tab_walks_the_controls_in_tab_order(self):
        # With the wave sound on, Button5 stands in for the hidden Button4.
        program = self.start()
        for switch in ("Button4", "Button5"):
            with self.subTest(switch=switch):
                cycle = ["Button6", "Button1", "Edit1", "Edit2", "Button2", "Button3", switch]
                # The round starts where the focus is: on Выход at start, after the switch was
                # pressed on the button that took its place.
                walked = [program.focused()]
                self.assertEqual(walked[0], "Button6" if switch == "Button4" else "Button5")
                start = cycle.index(walked[0])
                order = cycle[start:] + cycle[:start] + [walked[0]]
                for _ in order[1:]:
                    before = program.focused()
                    program.key("Tab")
                    wait_for(lambda: program.focused() != before, 2)
                    walked.append(program.focused())
                self.assertEqual(walked, order)
            if switch == "Button4":
                program.click("Button4")
                self.assertTrue(wait_for(lambda: program.showing("Button5"), 5))

    def test_each_way_of_ending_exits_with_0(self):
        ways = {
            "click on Выход": lambda program: program.click("Button6"),
            "Enter at start, on the focused Выход": lambda program: program.key("Return"),
            "Space on the focused Выход": lambda program: program.key("space"),
            "Tab once round, then space on Выход": lambda program: program.key(*["Tab"] * 7, "space"),
            "the close box": lambda program: program.close_box(),
            "Alt+F4": lambda program: program.key("alt+F4"),
        }
        # Armed first too, by the ways that do not start from the focus on Выход (arming moves it).
        cases = [(way, False) for way in ways] + [(way, True) for way in ("click on Выход", "the close box", "Alt+F4")]
        for way, armed in cases:
            with self.subTest(way, armed=armed):
                program = self.start()
                if armed:
                    program.click("Button1")
                    program.wait_text("Button1", lambda text: text == ARMED, 5)
                ways[way](program)
                self.assertEqual(program.wait_exit(), 0)
                complaints = program.complaints()  # None where the system's own lines would stand in them
                if complaints is not None:
                    self.assertEqual(complaints, "")
                self.assertEqual(self.driver.windows_open(), 0)


class Boxes(Scenario):
    def test_about_box_over_the_running_clock(self):
        program = self.start()
        program.wait_text("Label3", lambda text: text != "00:00:00", 5)
        for close in ("OK", "Escape", "Return", "close box"):
            with self.subTest(close=close):
                program.click("Button3")
                box = wait_for(program.box, 5)
                self.assertIsNotNone(box, "no about box")
                self.assertIn(box.kind, ("about", None))
                self.assertEqual(box.caption, TITLE)
                self.assertIn(box.icons, (0, None), "the about box has no icon")
                self.assertEqual(box.buttons, ["OK"])
                self.assertIsInstance(box.text, str, box.text)
                lines = box.text.split("\r\n")
                self.assertEqual(len(lines), ABOUT_LINES, lines)
                self.assertTrue(lines[0].startswith("Трелькин - таймер, версия 1.1"), lines[0])
                self.assertEqual((lines[1], lines[3]), ("", ""))
                self.assertTrue(lines[4].startswith(" " * 41) and lines[4][41] != " ", lines[4])
                self.assertFalse(program.usable(), "the window works on only once the box is closed")
                seen = {program.text("Label3")}
                wait_for(lambda: seen.add(program.text("Label3")) or len(seen - {None}) >= 3, 4)
                self.assertGreaterEqual(len(seen - {None}), 3, "the clock ticks on under the box: %s" % seen)
                box.close(close)
                self.assertTrue(wait_for(lambda: program.box() is None, 5), "the about box stayed")
                self.assertTrue(wait_for(program.usable, 5), "the window works on")

    def test_each_line_of_the_about_box_is_drawn_on_a_line_of_its_own(self):
        """Three lines of ink in the first, third and fifth fifth of the text, none wrapped."""
        program = self.start()
        program.click("Button3")
        box = wait_for(program.box, 5)
        self.assertIsNotNone(box, "no about box")
        height = box.text_box()[3]
        bands = wait_for(lambda: (lambda found: found if len(found) >= 3 else None)(box.ink_bands()), 5) or box.ink_bands()
        self.assertEqual(len(bands), 3, "bands of ink %s in a text %d px high" % (bands, height))
        line = height / ABOUT_LINES
        for (first, last), index in zip(bands, (0, 2, 4)):
            self.assertGreaterEqual(first, index * line - 1, bands)
            self.assertLessEqual(last, (index + 1) * line + 1, bands)
        box.close("OK")
        self.assertTrue(wait_for(lambda: program.box() is None, 5), "the about box stayed")

    def error_box(self, program, message, close):
        box = wait_for(program.box, 5)
        self.assertIsNotNone(box, "no error box")
        self.assertIn(box.kind, ("error", None))
        self.assertEqual(box.caption, TITLE)
        self.assertEqual(box.buttons, ["OK"])
        self.assertIn(box.icons, (1, None), "the error box has the error icon")
        self.assertEqual(box.text, message)
        self.assertFalse(program.usable(), "the window works on only once the box is closed")
        box.close(close)
        self.assertTrue(wait_for(lambda: program.box() is None, 5), "the error box stayed")
        self.assertTrue(wait_for(program.usable, 5), "the window works on")

    def press(self, program, entry, button, text):
        """Enters the text and presses the button: the texts before and after, a tick's apart
        left out, and the clock's times around the press."""
        program.enter(entry, text)
        before = program.texts()
        clock_before = program.text("Label3")
        program.click(button)
        return before, clock_before

    def assert_rejected(self, program, before, message, close):
        self.error_box(program, message, close)
        after = program.texts()
        del before["Label3"], after["Label3"]
        self.assertEqual(after, before, "a rejected entry changes nothing")
        shown = program.wait_text("Label3", lambda text: text != "00:00:00")
        program.wait_text("Label3", lambda text: text != shown, 3)  # the clock goes on

    def test_period_entries(self):
        program = self.start(clock="10:20:00")  # far from midnight, where the times would wrap
        program.wait_text("Label3", lambda text: text != "00:00:00", 5)
        for entry, expected in PERIODS:
            with self.subTest(entry=entry):
                before, clock_before = self.press(program, "Edit1", "Button1", entry)
                if isinstance(expected, str):
                    self.assert_rejected(program, before, expected, "OK")
                    continue
                # Armed from the time the clock showed as the press was taken in: between what it
                # showed before the press and what it shows now.
                armed_for = lambda clock_text: time_text(seconds_of(clock_text) + expected * 60)
                candidates = lambda: {armed_for(time_text(second)) for second in
                                      range(seconds_of(clock_before), seconds_of(program.text("Label3")) + 1)}
                self.assertTrue(wait_for(lambda: program.text("Label4") in candidates(), 5),
                                (clock_before, program.text("Label4")))
                after = program.texts()
                self.assertEqual((after["Button1"], after["Button2"]), (ARMED, UNARMED))

    def test_fixed_time_entries(self):
        program = self.start()
        for entry, expected in FIXED_TIMES:
            with self.subTest(entry=entry):
                before, _ = self.press(program, "Edit2", "Button2", entry)
                if expected.endswith("."):
                    self.assert_rejected(program, before, expected, "Return")
                    continue
                program.wait_text("Label4", lambda text: text == expected, 5)
                program.wait_text("Button2", lambda text: text == ARMED, 5)
                after = program.texts()
                self.assertEqual((after["Button1"], after["Button2"]), (UNARMED, ARMED))
                self.assertEqual(after["Edit2"], entry)


class Alarms(Scenario):
    """A fixed-time alarm at 07:30 on a clock started a few seconds before, the sound recorded."""

    def alarm(self, sound_on=False, wave_file=False):
        program = self.start(clock="07:29:54", sound=True, wave_file=wave_file)
        shown = program.wait_text("Label3", lambda text: text != "00:00:00", 5)
        self.assertLess(shown, "07:30:00", "the faked clock shows %s" % shown)
        if sound_on:
            program.click("Button4")
            self.assertTrue(wait_for(lambda: program.showing("Button5"), 5))
        self.arm_fixed_time(program, "0730")
        self.assertEqual(program.text("Label4"), "07:30:00")
        listening = program.listen("07:30:00")
        self.assertEqual(program.text("Edit2"), "0730", "armed too late to hear it go off")
        # The tick at 07:30:00 puts the pattern back and the button to unarmed, then plays.
        program.wait_text("Edit2", lambda text: text == PATTERN, 15)
        self.assertEqual(program.text("Button2"), UNARMED)
        self.assertEqual(program.text("Label3"), "07:30:00")
        # The signal is synchronous: the clock goes on once it has sounded.
        program.wait_text("Label3", lambda text: text > "07:30:02", 20)
        self.assertEqual(program.text("Label4"), "07:30:00")
        heard = listening.heard()
        say("alarm at 07:30:00, %s: %s" % ("wave sound on" if sound_on else "wave sound off", heard.describe()))
        return program, heard

    def test_fixed_time_alarm_sounds_the_tone(self):
        program, heard = self.alarm()
        self.assertEqual(len(heard.pieces), 1, heard.describe())
        self.assert_tone(heard, heard.pieces[0])
        self.assert_on_time(heard.pieces[0])
        self.assertEqual(program.end(), 0)

    def test_wake_wav_then_the_tone(self):
        program, heard = self.alarm(sound_on=True, wave_file=True)
        self.assertEqual(len(heard.pieces), 2, heard.describe())
        wave, tone = heard.pieces
        self.assertAlmostEqual(wave.hz, WAVE_HZ, delta=5, msg=heard.describe())
        self.assertTrue(heard.fits(wave, WAVE_MS / 1000), heard.describe())
        self.assertLess(wave.start + wave.seconds, tone.start + 0.02, heard.describe())
        self.assert_tone(heard, tone)
        self.assert_on_time(wave)

    @needs("the default sound's notes")
    def test_missing_wake_wav_gives_the_default_sound_then_the_tone(self):
        program, heard = self.alarm(sound_on=True)
        notes = self.driver.default_sound_notes
        self.assertEqual(len(heard.pieces), len(notes) + 1, heard.describe())
        for piece, (note_hz, note_ms) in zip(heard.pieces, notes):
            self.assertAlmostEqual(piece.hz, note_hz, delta=note_hz * 0.01, msg=heard.describe())
            self.assertTrue(heard.fits(piece, note_ms / 1000), heard.describe())
        self.assert_tone(heard, heard.pieces[-1])
        self.assert_on_time(heard.pieces[0])


class PeriodicAlarm(Scenario):
    def test_periodic_alarm_of_one_minute_goes_off_twice_a_minute_apart(self):
        program = self.start(clock="10:20:27", sound=True)
        program.enter("Edit1", "1")
        before = program.wait_text("Label3", lambda text: text != "00:00:00", 5)
        program.click("Button1")
        program.wait_text("Button1", lambda text: text == ARMED, 5)
        after, due = program.text("Label3"), program.text("Label4")
        # Counted from the last second the clock showed before the press.
        self.assertIn(seconds_of(due) - 60, range(seconds_of(before), seconds_of(after) + 1))
        heard = []
        for _ in range(2):
            listening = program.listen(due)
            next_due = time_text(seconds_of(due) + 60)
            # Going off arms it a minute on; the clock goes on once the signal has sounded.
            program.wait_text("Label4", lambda text: text == next_due, 75)
            program.wait_text("Label3", lambda text: seconds_of(text) >= seconds_of(due) + 4, 15)
            heard.append(listening.heard())
            say("periodic alarm at %s: %s" % (due, heard[-1].describe()))
            due = next_due
        for each in heard:
            self.assertEqual(len(each.pieces), 1, each.describe())
            self.assert_tone(each, each.pieces[0])
            self.assert_on_time(each.pieces[0])
        if self.driver.latency is not None:  # a minute apart
            self.assertAlmostEqual(heard[0].pieces[0].start, heard[1].pieces[0].start, delta=self.driver.spread)


class Copies(Scenario):
    def test_two_copies_side_by_side_each_with_its_own_alarm(self):
        first = self.start()
        second = self.start()
        self.assertNotEqual(first.pid, second.pid)
        self.assertEqual(self.driver.windows_open(), 2)
        self.arm_fixed_time(first, "0730")
        self.assertEqual(first.text("Label4"), "07:30:00")
        self.assertEqual(second.text("Label4"), "00:00:00")
        self.assertEqual(second.text("Button2"), UNARMED)
        for program in (first, second):
            shown = program.wait_text("Label3", lambda text: text != "00:00:00", 5)
            program.wait_text("Label3", lambda text: text != shown, 3)
        first.click("Button6")
        self.assertEqual(first.wait_exit(), 0)
        shown = second.text("Label3")
        second.wait_text("Label3", lambda text: text != shown, 3)  # the second goes on without the first
        self.assertEqual(second.end(), 0)


    @needs("a sound server per copy")
    def test_two_copies_each_heard_at_its_own_alarm_alone(self):
        # Each copy on a faked clock of its own, heard from a sound server of its own.
        first = self.start(clock="07:29:55", sound=True, own_sound=True)
        second = self.start(clock="18:44:56", sound=True, own_sound=True)
        self.arm_fixed_time(first, "0730")
        self.arm_fixed_time(second, "1845")
        self.assertEqual((first.text("Label4"), second.text("Label4")), ("07:30:00", "18:45:00"))
        for program, due in ((first, "07:30:00"), (second, "18:45:00")):
            listening = program.listen(due)
            program.wait_text("Edit2", lambda text: text == PATTERN, 15)
            program.wait_text("Label3", lambda text: seconds_of(text) >= seconds_of(due) + 4, 15)  # the tone ended
            heard = listening.heard()
            say("copy armed for %s: %s" % (due, heard.describe()))
            self.assertEqual(len(heard.pieces), 1, heard.describe())
            self.assert_tone(heard, heard.pieces[0])
            self.assert_on_time(heard.pieces[0])


class Announcements(Scenario):
    @needs("announcement")
    def test_an_accepted_entry_announces_the_alarm_time_once_and_a_rejected_one_nothing(self):
        program = self.start(clock="07:00:00")
        announced = program.announcements()
        program.enter("Edit2", "0730")
        program.click("Button2")
        self.assertTrue(wait_for(announced, 5), "nothing announced")
        program.enter("Edit2", "2400")
        program.click("Button2")
        box = wait_for(program.box, 5)
        self.assertIsNotNone(box, "no error box")
        box.close("Return")
        self.assertTrue(wait_for(lambda: program.box() is None, 5), "the error box stayed")
        program.enter("Edit1", "5")
        program.click("Button1")
        program.wait_text("Button1", lambda text: text == ARMED, 5)
        # Announcements come in order: one repeated, or one for the rejected entry, would come
        # before the second's.
        self.assertTrue(wait_for(lambda: len(announced()) >= 2, 5), announced())
        self.assertEqual(announced(), [("07:30:00", "polite"), (program.text("Label4"), "polite")])


class ZoneChange(Scenario):
    """The system's zone changed under the running clock, as a desktop's automatic zone or a
    traveller's `timedatectl set-timezone` does."""

    @needs("zone change")
    def test_the_clock_follows_at_once_and_an_alarm_goes_off_at_the_new_zones_time(self):
        program = self.start(clock="07:29:40", sound=True, zone="Etc/UTC")
        program.wait_text("Label3", lambda text: text.startswith("07:29:"), 5)
        changed = time.monotonic()
        program.change_zone("Asia/Kolkata")  # 5 h 30 min ahead
        shown = program.wait_text("Label3", lambda text: text.startswith("12:59:"), 3)
        say("zone changed to Asia/Kolkata: the clock showed", shown, "after", round(time.monotonic() - changed, 3), "s")
        self.arm_fixed_time(program, "1300")
        listening = program.listen("07:30:00")  # by the faked clock, which runs in the first zone
        self.assertEqual(program.text("Edit2"), "1300", "armed too late to hear it go off")
        program.wait_text("Edit2", lambda text: text == PATTERN, 25)
        program.wait_text("Label3", lambda text: text > "13:00:03", 10)  # the tone ended
        heard = listening.heard()
        say("alarm at 13:00:00 in the new zone:", heard.describe())
        self.assertEqual(len(heard.pieces), 1, heard.describe())
        self.assert_tone(heard, heard.pieces[0])
        self.assert_on_time(heard.pieces[0])

    @needs("zone change")
    def test_a_zone_named_in_tz_stays(self):
        program = self.start(clock="07:29:40", sound=True, zone="Etc/UTC", tz="Europe/Moscow")
        # The faked clock starts at 07:29:40 in the program's own zone, the one TZ names.
        program.wait_text("Label3", lambda text: text.startswith("07:29:"), 5)
        before = seconds_of(program.text("Label3"))
        program.change_zone("Asia/Kolkata")
        shown = program.wait_text("Label3", lambda text: seconds_of(text) >= before + 3 or not text.startswith("07:"), 6)
        self.assertTrue(shown.startswith("07:"), shown)


class ScreenReader(Scenario):
    """The window as a screen reader reads it: AT-SPI on Linux, the accessibility interface (oleacc)
    on Windows, which names the standard controls itself: an entry by the label before it."""

    KINDS = {"Label": "label", "Button": "button", "Edit": "entry"}
    ENTRY_LABELS = {"Edit1": "Label2", "Edit2": "Label1"}

    def test_every_control_reads_as_its_caption_and_each_entry_as_its_row(self):
        program = self.start()
        read = program.read_aloud()
        for name in LAYOUT:
            with self.subTest(name):
                kind = self.KINDS[name.rstrip("0123456789")]
                self.assertIn(name, read, "not read as a child of the window")
                role, spoken = read[name]
                self.assertEqual(spoken, START_TEXTS[self.ENTRY_LABELS.get(name, name)])
                # A system may give some kinds the role of a plain client area (wine does).
                self.assertIn(role, {kind} | self.driver.role_stand_ins.get(kind, set()))

    def test_the_arming_buttons_are_described_by_their_rows(self):
        program = self.start()
        described = program.descriptions("Button1", "Button2")
        say("descriptions as read: %s" % (described,))
        if described is None:
            self.skipTest("this system's accessibility interface reads no annotated description (wine's keeps none)")
        self.assertEqual(described, [START_TEXTS["Label2"], START_TEXTS["Label1"]])


class Colours(Scenario):
    """The layout's own colours on a light scheme: the clocks on white, an armed entry silver, the
    other as it was."""

    def test_the_clocks_are_white_and_the_armed_entry_silver(self):
        program = self.start()
        program.wait_text("Label3", lambda text: text != "00:00:00", 5)  # armed from a tick's time
        unarmed = {name: program.background(name) for name in ("Edit1", "Edit2")}
        self.assertNotIn(SILVER, unarmed.values())
        for name in ("Label3", "Label4"):
            self.assertEqual(program.background(name), WHITE, name)
        program.click("Button1")
        program.wait_text("Button1", lambda text: text == ARMED, 5)
        self.assertTrue(wait_for(lambda: program.background("Edit1") == SILVER, 3),
                        "the armed period's entry is silver, not %s" % (program.background("Edit1"),))
        self.assertEqual(program.background("Edit2"), unarmed["Edit2"])
        self.arm_fixed_time(program, "0730")
        self.assertTrue(wait_for(lambda: program.background("Edit2") == SILVER, 3), "the armed time's entry is silver")
        self.assertTrue(wait_for(lambda: program.background("Edit1") == unarmed["Edit1"], 3),
                        "the other entry is back to its colour")


class Schemes(Scenario):
    """The window under a scheme of the user's (the desktop's colours on Linux, the system's on
    Windows), with the period's entry armed: where the layout's own colours would not read, the
    scheme's take their place."""

    def start_armed(self, scheme):
        program = self.start(scheme=scheme)
        program.wait_text("Label3", lambda text: text != "00:00:00", 5)  # armed from a tick's time
        program.enter("Edit1", "5")
        program.click("Button1")
        program.wait_text("Button1", lambda text: text == ARMED, 5)
        return program

    @staticmethod
    def unreadable(program):
        """What does not read: each text below 4.5:1 against its own background, and the armed
        entry if it stands less than 1.3:1 from the other; empty when all reads."""
        drawn = {name: program.colours(name) for name in LAYOUT if program.showing(name)}
        faults = {name: "%s on %s, %.2f:1" % (text, background, contrast_ratio(background, text))
                  for name, (background, text) in drawn.items() if contrast_ratio(background, text) < 4.5}
        armed, unarmed = drawn["Edit1"][0], drawn["Edit2"][0]
        if contrast_ratio(armed, unarmed) < 1.3:
            faults["Edit1"] = "armed %s beside unarmed %s" % (armed, unarmed)
        return faults

    def test_on_a_dark_and_a_high_contrast_scheme_every_text_reads_and_the_armed_entry_stands_out(self):
        for name, scheme in SCHEMES.items():
            with self.subTest(scheme=name):
                program = self.start_armed(scheme)
                self.assertEqual(program.form_background(), scheme["button face"], "the window")
                self.assertEqual(program.background("Edit2"), scheme["window"], "the unarmed entry")
                self.assertTrue(wait_for(lambda: not self.unreadable(program), 3), self.unreadable(program))
                program.picture(name)
                program.end()

    @needs("scheme change while running")
    def test_a_scheme_changed_while_it_runs_is_followed_within_a_second(self):
        high_contrast = SCHEMES["high contrast black"]
        program = self.start_armed(high_contrast)
        self.assertTrue(wait_for(lambda: not self.unreadable(program), 3), self.unreadable(program))
        # Back to the system's own scheme: the layout's own look again.
        program.change_scheme(None)
        looks = lambda: [program.background(name) for name in ("Label3", "Label4", "Edit1")]
        self.assertTrue(wait_for(lambda: looks() == [WHITE, WHITE, SILVER], 1), looks())
        program.change_scheme(high_contrast)
        self.assertTrue(wait_for(lambda: not self.unreadable(program), 1), self.unreadable(program))


class Densities(Scenario):
    """The layout at the screen's density: scaled as one by the height of a line of the window's
    font, nothing overlapping, the window at its size, scrolling what it cannot show."""

    @staticmethod
    def edges(box):
        return box[:2] if len(box) == 2 else (box[0], box[1], box[0] + box[2], box[1] + box[3])

    def lines_that_fit(self, boxes):
        """The line heights that put every control's edges where the layout scaled by them puts
        them (to the nearest pixel, halves up)."""
        scaled = lambda place, line: tuple((value * line + 8) // 16 for value in self.edges(place))
        return [line for line in range(8, 65)
                if all(self.edges(boxes[name][:len(place)]) == scaled(place, line) for name, place in DESIGN.items()
                       if name in boxes)]

    def test_the_layout_scales_as_one_to_the_density_and_nothing_overlaps(self):
        lines = {}
        for density in (None, HIGH_DENSITY):  # the session's, and a high one
            with self.subTest(density=density or "the session's"):
                program = self.start(density=density)
                self.assertTrue(wait_for(lambda: program.outer_box() == (384, 355, 501, 272), 5), program.outer_box())
                boxes = program.boxes()
                self.assertNotIn("Button5", boxes)
                fitting = self.lines_that_fit(boxes)
                say("at %s: the window font's line %s px" % (density or "the session's density", fitting))
                self.assertEqual(len(fitting), 1, "no single line height explains the places: %s" % boxes)
                lines[density] = fitting[0]
                if not density and self.driver.line_at_the_forms_density:
                    self.assertEqual(fitting, [self.driver.line_at_the_forms_density])
                names = sorted(boxes)
                for i, a in enumerate(names):
                    for b in names[i + 1:]:
                        (ax, ay, aw, ah), (bx, by, bw, bh) = boxes[a], boxes[b]
                        self.assertFalse(ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah, (a, b))
                for name in ("Edit1", "Edit2"):
                    text = program.text_box(name)  # None where the system does not tell it
                    x, y, w, h = boxes[name]
                    if text is not None:
                        tx, ty, tw, th = text
                        self.assertTrue(x <= tx and tx + tw <= x + w and y <= ty and ty + th <= y + h, name)
                if density:
                    # The window keeps its size: the larger layout scrolls, and a user who makes
                    # the window larger sees all of it.
                    self.assertEqual(program.scroll_bars(), {"horizontal", "vertical"})
                    program.resize(900, 480)
                    self.assertTrue(wait_for(lambda: program.outer_box()[2:] == (900, 480), 5), program.outer_box())
                    width, height = program.client_size()
                    for name, (x, y, w, h) in program.boxes().items():
                        self.assertTrue(0 <= x and x + w <= width and 0 <= y and y + h <= height, name)
                    program.picture("%d ppi" % density)
                program.end()
        if len(lines) == 2:
            self.assertGreater(lines[HIGH_DENSITY], lines[None], "a larger line at the higher density")

    def test_scroll_bars_when_smaller_than_its_controls(self):
        program = self.start()
        self.assertEqual(program.scroll_bars(), set(), "none at its size")
        boxes = program.boxes().values()
        right, bottom = max(x + w for x, _, w, _ in boxes), max(y + h for _, y, _, h in boxes)
        width, height = program.client_size()
        frame_width, frame_height = 501 - width, 272 - height
        # Lower than the bottom row, narrower than Выход's right edge too, then back (either bar
        # takes room from the other direction, so the first may bring both).
        lower = (501, frame_height + bottom * 2 // 3)
        narrower = (frame_width + right * 2 // 3, lower[1])
        for size, expected in ((lower, {"vertical"}), (narrower, {"horizontal", "vertical"}), ((501, 272), set())):
            with self.subTest(size=size):
                program.resize(*size)
                shown = lambda: (lambda bars: expected <= bars and (expected or not bars))(program.scroll_bars())
                self.assertTrue(wait_for(shown, 3), "scroll bars %s at %dx%d" % (program.scroll_bars(), *size))
        self.assertEqual(program.outer_box(), (384, 355, 501, 272))


SKIPPED = 77  # the exit code when every scenario of the run was skipped (ctest's SKIP_RETURN_CODE)
GROUPS = [PeriodicAlarm, StartAndEnd, Boxes, Alarms, Copies, ScreenReader, Colours, Schemes, Densities, Announcements,
          ZoneChange]


def main(driver, build):
    """Runs the groups or tests named on the command line (all when none) with the driver, and
    lists each scenario as run or skipped, with the reason."""
    Scenario.driver = driver
    names = sys.argv[1:]
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    module = sys.modules[__name__]
    if names:
        suite.addTests(loader.loadTestsFromNames(names, module))
    else:
        for group in GROUPS:
            suite.addTests(loader.loadTestsFromTestCase(group))
    tests = list(cases(suite))  # a suite lets go of each test it has run
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        driver.close()
    skipped = {test.id(): reason for test, reason in result.skipped}
    print("%s scenarios:" % build)
    for test in tests:
        name = test.id().split(".", 1)[1]
        print("  %-90s %s" % (name, "skipped, " + skipped[test.id()] if test.id() in skipped else "run"))
    if not result.wasSuccessful():
        sys.exit(1)
    # ctest's code for a test that did not run: every scenario asked for was skipped.
    sys.exit(SKIPPED if len(skipped) == len(tests) else 0)


if __name__ == "__main__":
    if "--groups" in sys.argv:
        print(";".join(group.__name__ for group in GROUPS), end="")
