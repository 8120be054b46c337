"""A sound recorded from a program under wine, told apart from the machine it ran on. Wine keeps
only about a tenth of a second of a program's sound at the sound server (with the session's
latency; 10 to 20 ms without), so a machine that keeps the program's side (its process, the wine
server, the sound server) from a processor or behind the disk for longer breaks the sound with a
silence, after which wine drops up to what should have played meanwhile. A StallWatch measures how
long that side was kept waiting; Heard takes the recorded sounds apart into pieces of one pitch
and leaves the silences the machine explains out of their lengths. A sound cut short, at a wrong
pitch or broken where the program's side was not kept waiting still shows."""

import os
import threading
import time

from common import say

# A silence of a sine at least this long is a dropout (a 300 Hz sine crosses zero every 1.7 ms).
DROPOUT_MS = 3
# Pieces of one pitch with a silence between them that the machine does not explain are one
# sound only up to this.
UNEXPLAINED_MS = 100
# A stall empties the server's part of the stream before the silence starts, and the sound comes
# back once the program's side runs again and the sink has played it to the recorder.
BEFORE_S, AFTER_S = 0.3, 0.05


# The processes of a sound server, PulseAudio's or PipeWire's, as the release runs.
SOUND_SERVERS = ("pulseaudio", "pipewire", "pipewire-pulse", "wireplumber")


def program_side(pid, prefix=None):
    """The process ids that carry a wine program's sound: its own, its prefix's wine server, and
    the sound server it plays to (found by the server's runtime folder in their environments)."""
    prefix = prefix or os.environ.get("WINEPREFIX", "")
    wine_server = ("WINEPREFIX=" + prefix).encode()
    sound_server = ("PULSE_RUNTIME_PATH=" + os.environ["PULSE_RUNTIME_PATH"]).encode() \
        if "PULSE_RUNTIME_PATH" in os.environ else None
    pids = [pid]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as comm:
                name = comm.read().strip()
            wanted = wine_server if name.startswith("wineserver") else sound_server if name in SOUND_SERVERS else None
            if not wanted:
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


class StallWatch:
    """How long a program's side (program_side) was kept waiting by the machine, sampled every
    10 ms from then on: the largest growth of a thread's run-queue delay (schedstat), the whole
    interval where a thread waits on the disk (a wine server that does holds every wine thread
    that asks it anything), or the watch's own lateness, the whole machine held up. A stopped
    process waits on neither."""

    INTERVAL = 0.01

    def __init__(self, pids):
        self.pids = pids
        self.samples = []  # (from, to, seconds kept waiting)
        self.files = {}
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _delays(self, refresh):
        """Each thread's run-queue delay so far, and whether any thread waits on the disk now."""
        if refresh:
            for pid in self.pids:
                try:
                    tasks = os.listdir("/proc/%d/task" % pid)
                except OSError:
                    continue
                for tid in tasks:
                    if (pid, tid) not in self.files:
                        try:
                            folder = "/proc/%d/task/%s/" % (pid, tid)
                            self.files[pid, tid] = (os.open(folder + "schedstat", os.O_RDONLY),
                                                    os.open(folder + "stat", os.O_RDONLY))
                        except OSError:
                            pass
        delays, on_disk = {}, False
        for key, (schedstat, stat) in list(self.files.items()):
            try:
                delays[key] = int(os.pread(schedstat, 128, 0).split()[1])
                # The state follows the name, which may hold spaces and brackets.
                on_disk = on_disk or os.pread(stat, 512, 0).rsplit(b")", 1)[1].split()[0] == b"D"
            except (OSError, IndexError, ValueError):
                os.close(schedstat)
                os.close(stat)
                del self.files[key]
        return delays, on_disk

    def _run(self):
        count = 0
        last_at, (last, _) = time.monotonic(), self._delays(True)
        while self.running:
            time.sleep(self.INTERVAL)
            count += 1
            at, (delays, on_disk) = time.monotonic(), self._delays(count % 10 == 0)
            waited = max((delays[key] - last[key] for key in delays if key in last), default=0) / 1e9
            late = at - last_at - 3 * self.INTERVAL
            kept = at - last_at if on_disk else max(waited, late, 0)
            self.samples.append((last_at, at, min(at - last_at, kept)))
            last_at, last = at, delays

    def stalled(self, start, end):
        """Seconds the program's side was kept waiting between two monotonic times."""
        return sum(kept for since, until, kept in self.samples if until > start and since < end)

    def close(self):
        self.running = False
        self.thread.join(5)
        for files in self.files.values():
            for fd in files:
                os.close(fd)
        self.files.clear()


class Heard:
    """The pieces of one pitch in a recording, (start, end, Hz), those split by a silence taken as
    one when the silence is short or the watch explains it; seconds() is a piece's length without
    the silences explained."""

    def __init__(self, recording, watch=None):
        self.recording = recording
        self.watch = watch
        self.pieces = []
        for start, end, hz in recording.pieces():
            if self.pieces and abs(self.pieces[-1][2] - hz) <= 0.02 * hz:
                silence = start - self.pieces[-1][1]
                if silence <= recording.rate * UNEXPLAINED_MS // 1000 or self.explained(self.pieces[-1][1], start):
                    self.pieces[-1][1] = end
                    continue
            self.pieces.append([start, end, hz])
        self.pieces = [tuple(piece) for piece in self.pieces]
        self.excused = {piece: self._excused(piece) for piece in self.pieces}

    def explained(self, start, end):
        """Whether the machine explains a silence of the recording: the program's side was kept
        waiting for at least half of it just before or while it lasted."""
        if not self.watch:
            return False
        try:
            begins, ends = self.recording.time_of(start), self.recording.time_of(end - 1)
        except IndexError:
            return False
        return self.watch.stalled(begins - BEFORE_S, ends + AFTER_S) >= 0.5 * (ends - begins)

    def dropouts(self, piece):
        """(start, end) of each silence inside a piece."""
        start, end, _ = piece
        shortest = self.recording.rate * DROPOUT_MS // 1000
        samples, found, quiet_from = self.recording.samples, [], None
        for index in range(start, end):
            if abs(samples[index]) < 500:
                if quiet_from is None:
                    quiet_from = index
            else:
                if quiet_from is not None and index - quiet_from >= shortest:
                    found.append((quiet_from, index))
                quiet_from = None
        return found

    def _excused(self, piece):
        excused = 0
        for start, end in self.dropouts(piece):
            explained = self.explained(start, end)
            say("dropout of %.1f ms in a %.0f Hz sound, %s" % (
                self.recording.seconds(end - start) * 1000, piece[2],
                "the program's side kept waiting then" if explained else "not explained by the machine"))
            if explained:
                excused += end - start
        return excused

    def seconds(self, piece):
        start, end, _ = piece
        return self.recording.seconds(end - start - self.excused[piece])

    def fits(self, piece, seconds, delta=0.05):
        """Whether a piece is `seconds` long, within `delta`. After a silence the machine explains,
        wine drops what should have played meanwhile, to keep its time: up to that much less."""
        allowed = self.recording.seconds(self.excused[piece])
        return seconds - delta - allowed <= self.seconds(piece) <= seconds + delta

    def describe(self):
        return "%s; heard %s" % (self.recording.describe(),
                                 [(round(piece[2]), round(self.seconds(piece), 3)) for piece in self.pieces])
