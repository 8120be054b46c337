"""The Windows build under wine, measured: the tick's offset after the second boundary with both
cores loaded (Label3 read every millisecond from a second program), the alarm tone's first sample
after its second, how long an alarm of a 4 s wake.wav holds the clock on a working and on a stopped
sound server, the memory while a long wake.wav plays, and the sizes of what ./trelkin.sh windows
makes. Prints a Markdown section and
keeps the raw figures in <build>/bench-results/. A benchmark: it asserts nothing."""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "windows_exe"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
from driver import Driver  # noqa: E402
from clocks import FAKETIME_LIBRARY  # noqa: E402
from common import wait_for  # noqa: E402
from waves import write_sparse_wave  # noqa: E402
from wine_session import Monitor, WineSession, recorder_env  # noqa: E402

CAPTION = "Трелькин 1.1"


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def seconds_of(text):
    hour, minute, second = (int(part) for part in text.split(":"))
    return hour * 3600 + minute * 60 + second


class WindowsBench:
    def __init__(self, build, out):
        self.build = os.path.abspath(build)
        self.out = out
        os.makedirs(out, exist_ok=True)
        self.exe = os.path.join(self.build, "trelkin.exe")
        self.driver_exe = os.path.join(self.build, "tests", "windows_exe", "ui_driver.exe")
        self.report, self.figures = [], {}

    def hook_dll(self):
        """bench/windows/tick_hook.cpp cross-built into <build>/bench/tick_hook.dll."""
        source = os.path.join(HERE, "tick_hook.cpp")
        dll = os.path.join(self.build, "bench", "tick_hook.dll")
        if not os.path.exists(dll) or os.path.getmtime(dll) < os.path.getmtime(source):
            os.makedirs(os.path.dirname(dll), exist_ok=True)
            subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2", "-Wall", "-Wextra", "-shared", "-static",
                            "-s", "-o", dll, source], check=True)
        return dll

    def say(self, text=""):
        print(text, flush=True)
        self.report.append(text)

    def start(self, session, driver, env=None):
        """trelkin.exe in a scratch directory; its process, window and Label3 (the static at the
        current time's place)."""
        before = {w.hwnd for w in driver.windows(CAPTION)}
        process = subprocess.Popen(["wine", self.exe], cwd=tempfile.mkdtemp(prefix="trelkin-bench-"),
                                   env=env or session.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        found = wait_for(lambda: [w for w in driver.windows(CAPTION) if w.hwnd not in before and w.visible], 30)
        if not found:
            process.kill()
            raise RuntimeError("the window did not appear")
        os.environ.setdefault("TRELKIN_EXE", self.exe)
        os.environ.setdefault("TRELKIN_UI_DRIVER", self.driver_exe)
        from ui_test import name_controls
        return process, found[0], name_controls(driver.controls(found[0].hwnd))

    @staticmethod
    def stop(driver, process, window):
        driver.close(window.hwnd)
        try:
            return process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            return process.wait()

    # -----------------------------------------------------------------------------------------
    def ticks(self, session, driver, seconds, loaded=True):
        self.say("### Tick offset after the second boundary, %s" % ("both cores loaded" if loaded else "idle"))
        self.say()
        stress = None
        if loaded:
            stress = subprocess.Popen(["stress-ng", "--cpu", "2", "--timeout", str(seconds + 30), "--quiet"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(2)
        name = "load" if loaded else "idle"
        log = os.path.join(self.out, "windows-ticks-%s-hook.txt" % name)
        if os.path.exists(log):
            os.remove(log)
        process, window, controls = self.start(session, driver, dict(session.env, TRELKIN_TICK_LOG=session.windows_path(log)))
        try:
            hooked = driver.ask("hook", session.windows_path(self.hook_dll()), window.hwnd) == ["hooked"]
            wait_for(lambda: driver.text(controls["Label3"].hwnd) != "00:00:00", 5)
            changes = driver.watch(controls["Label3"].hwnd, seconds * 1000)
        finally:
            code = self.stop(driver, process, window)
            if stress:
                stress.terminate()
                stress.wait(30)
        with open(os.path.join(self.out, "windows-ticks-%s-polled.txt" % name), "w") as raw:
            raw.writelines("%.7f %s\n" % change for change in changes)
        readings = {"polled every 1 ms": changes[1:]}
        if hooked and os.path.exists(log):
            with open(log) as lines:
                readings["set (hook)"] = [(float(at), text) for at, text in (line.split() for line in lines if line.strip())]
        self.say("| reading | ticks | offset ms: min | median | p99 | max | skipped seconds | before their second |")
        self.say("|---|---|---|---|---|---|---|---|")
        for how, ticks in readings.items():
            figures = self.tick_figures(ticks)
            figures["exit_code"] = code
            self.figures.setdefault("ticks", {}).setdefault(name, {})[how] = figures
            self.say("| %s | %d | %.1f | %.1f | %.1f | %.1f | %d | %d |" % (
                how, figures["ticks"], figures["min"], figures["median"], figures["p99"], figures["max"],
                figures["skipped"], figures["early"]))
        self.say()
        self.say("%d s %s. *set (hook)*: bench/windows/tick_hook.dll, a WH_CALLWNDPROC hook in the clock's thread, "
                 "dates each time text given to a static control (Label3) as the program sets it. *polled*: Label3's "
                 "text read every millisecond by tests/windows_exe/ui_driver.exe (`watch`, the window server's copy of "
                 "the text), which adds up to about 1 ms and more under load. Both dated by "
                 "GetSystemTimePreciseAsFileTime against the second the text shows. A second ticked twice cannot be "
                 "seen from outside: the label leaves a text that does not change alone, so neither reading counts "
                 "doubled seconds; a tick that read the clock before its boundary shows as *before its second*, "
                 "one that came too late for its second as a skipped second."
                 % (seconds, "beside `stress-ng --cpu 2`" if loaded else "with no load of the bench's own"))
        self.say()

    @staticmethod
    def tick_figures(ticks):
        """Each reading (seconds since 1970, the time text) against the second it shows, local time
        on both sides."""
        offsets, shown = [], []
        for at, text in ticks:
            local = time.localtime(at)
            of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + (at % 1)
            offsets.append(((of_day - seconds_of(text) + 43200) % 86400 - 43200) * 1000)
            shown.append(seconds_of(text))
        steps = [(b - a) % 86400 for a, b in zip(shown, shown[1:])]
        return {"ticks": len(offsets), "min": min(offsets), "median": statistics.median(offsets),
                "p99": percentile(offsets, 0.99), "max": max(offsets),
                "skipped": sum(step - 1 for step in steps if 1 < step < 43200), "early": sum(1 for o in offsets if o < 0)}

    # -----------------------------------------------------------------------------------------
    def alarms(self, session, driver, runs):
        self.say("### The alarm tone's first sample after its second")
        self.say()
        monitor = Monitor(recorder_env(session.env))
        rows = []
        try:
            for _ in range(runs):
                rows.append(self.one_alarm(session, driver, monitor))
        finally:
            monitor.close()
        self.figures["alarms"] = rows
        self.say("| run | alarm | first tone sample after the second, ms | tone length ms | Hz |")
        self.say("|---|---|---|---|---|")
        for index, row in enumerate(rows, 1):
            self.say("| %d | %s | %s | %s | %s |" % (
                index, row["alarm"], "%.1f" % row["latency"] if row["latency"] is not None else "no tone",
                "%.1f" % row["length"] if row["length"] else "–", "%.1f" % row["hz"] if row["hz"] else "–"))
        good = [r for r in rows if r["latency"] is not None]
        if good:
            latencies = [r["latency"] for r in good]
            self.say("| all | | median %.1f, min %.1f, max %.1f | %.1f to %.1f | |" % (
                statistics.median(latencies), min(latencies), max(latencies),
                min(r["length"] for r in good), max(r["length"] for r in good)))
        self.say()
        self.say("Each run: trelkin.exe under libfaketime shifted by whole seconds (`FAKETIME=+N`), so that its "
                 "minute starts on a real second R; the fixed-time alarm armed for that minute through the "
                 "window's controls; the session's null sink recorded from its monitor (parec, 10 ms latency); "
                 "latency = the wall time of the first sample at or above 500 of 32767, minus R.")
        self.say()

    def one_alarm(self, session, driver, monitor):
        boundary = int(time.time()) + 8  # the real second at which the faked clock starts the alarm's minute
        offset = (-boundary) % 60
        fake = time.localtime(boundary + offset)
        alarm = "%02d%02d" % (fake.tm_hour, fake.tm_min)
        env = dict(session.env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="+%d" % offset,
                   FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
        process, window, controls = self.start(session, driver, env)
        try:
            driver.set_text(controls["Edit2"].hwnd, alarm)
            driver.click(controls["Button2"].hwnd)
            armed_in_time = time.time() < boundary - 0.5
            monitor.start_recording()
            wall_minus_monotonic = time.time() - time.monotonic()
            wait_for(lambda: False, boundary + 4.5 - time.time())
            recording = monitor.stop_recording()
        finally:
            self.stop(driver, process, window)
        row = {"alarm": alarm[:2] + ":" + alarm[2:], "latency": None, "length": None, "hz": None,
               "armed_in_time": armed_in_time}
        sounds = recording.sounds()
        if sounds:
            start, end = sounds[0]
            row.update(latency=(recording.time_of(start) + wall_minus_monotonic - boundary) * 1000,
                       length=recording.seconds(end - start) * 1000, hz=recording.frequency(start, end))
        return row

    # -----------------------------------------------------------------------------------------
    @staticmethod
    def rss_kib(pid):
        with open("/proc/%d/status" % pid) as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))

    @staticmethod
    def playing(session):
        """Whether a stream plays into the session's sound server."""
        return subprocess.run(["pactl", "list", "short", "sink-inputs"], env=dict(session.env, LC_ALL="C"),
                              capture_output=True, text=True).stdout.strip() != ""

    def long_wave(self, session, driver, megabytes=600, seconds=20):
        """trelkin.exe's memory while a wake.wav of `megabytes` MB plays, against its figure before."""
        self.say("### Memory while a %d MB wake.wav plays" % megabytes)
        self.say()
        boundary = int(time.time()) + 10
        offset = (-boundary) % 60
        fake = time.localtime(boundary + offset)
        alarm = "%02d%02d" % (fake.tm_hour, fake.tm_min)
        env = dict(session.env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="+%d" % offset,
                   FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
        process, window, controls = self.start(session, driver, env)
        # wine's loader execs into the program, so the process started is the program's.
        with open("/proc/%d/cmdline" % process.pid, "rb") as cmdline:
            assert b"trelkin.exe" in cmdline.read(), "not the program's process"
        # Its current directory is the scratch one start() began it in: the file goes there.
        cwd = os.readlink("/proc/%d/cwd" % process.pid)
        try:
            write_sparse_wave(os.path.join(cwd, "wake.wav"), megabytes * 1000 * 1000)
            driver.click(controls["Button4"].hwnd)
            driver.set_text(controls["Edit2"].hwnd, alarm)
            driver.click(controls["Button2"].hwnd)
            wait_for(lambda: False, boundary - 1 - time.time())
            idle = self.rss_kib(process.pid)
            wait_for(lambda: False, boundary + 1.5 - time.time())
            playing = [self.playing(session)]
            peak = idle
            until = time.time() + seconds
            while time.time() < until and process.poll() is None:
                peak = max(peak, self.rss_kib(process.pid))
                time.sleep(0.2)
            playing.append(self.playing(session))
        finally:
            process.kill()
            process.wait()
            shutil.rmtree(cwd, ignore_errors=True)
        self.figures["long_wave"] = {"megabytes": megabytes, "idle_kib": idle, "peak_kib": peak, "playing": playing}
        self.say("| wake.wav | RSS before the alarm, MiB | highest RSS over its first %d s, MiB | difference, MiB | playing at start and end |" % seconds)
        self.say("|---|---|---|---|---|")
        self.say("| %d MB, 48 kHz 16-bit stereo | %.1f | %.1f | %.1f | %s |" % (
            megabytes, idle / 1024, peak / 1024, (peak - idle) / 1024, " and ".join("yes" if p else "no" for p in playing)))
        self.say()
        self.say("trelkin.exe under libfaketime with a fixed-time alarm 10 s ahead and the wave sound on, armed through "
                 "its controls; VmRSS of its process 1 s before the alarm, then every 0.2 s while the file plays "
                 "(the file is sparse: a header and silence).")
        self.say()

    # -----------------------------------------------------------------------------------------
    def holds(self, session, driver, runs, wave_seconds=4.0):
        """How long an alarm of a wake.wav holds the clock (Label3 read as the system holds it),
        on a working sound server and on one stopped before the alarm."""
        os.environ.setdefault("TRELKIN_EXE", self.exe)
        os.environ.setdefault("TRELKIN_UI_DRIVER", self.driver_exe)
        import stalled_server_test as stalled
        stalled.driver, stalled.PROGRAM_ENV = driver, session.env
        self.say("### How long an alarm of a %.0f s wake.wav holds the clock" % wave_seconds)
        self.say()
        self.say("The wave and the 3 s tone; the clock shows 07:30:00 until the signal has ended, then the next"
                 " second at its tick. Each sound may hold it for its own length plus 3 s.")
        self.say()
        self.say("| sound server | runs | held s: min | median | max | the sounds' lengths, each + 3 s |")
        self.say("|---|---|---|---|---|---|")
        bound = sum(length + stalled.MARGIN for length in (wave_seconds, 3.0))
        for name, stop in (("working", False), ("stopped before the alarm", True)):
            held = []
            for _ in range(runs):
                server = stalled.Server()
                copy = stalled.Copy(server, wave_seconds)
                try:
                    if not (copy.move_to("07:29:55") and copy.sound_on() and copy.arm("0730")):
                        raise RuntimeError("the clock did not take the alarm")
                    if stop:
                        copy.wait_shown(lambda t: t >= "07:29:58", 5)
                        server.stop()
                    seconds, _ = stalled.alarm_hold(copy, "07:30:00", 60 - 5)
                    if seconds is not None:
                        held.append(seconds)
                finally:
                    if stop:
                        server.resume()
                    copy.end()
                    server.close()
            self.figures["hold_" + ("stopped" if stop else "working")] = held
            self.say("| %s | %d | %.2f | %.2f | %.2f | %.1f |" % (name, len(held), min(held), statistics.median(held),
                                                               max(held), bound))
        self.say()

    def sizes(self):
        self.say("### Sizes")
        self.say()
        self.say("| file | bytes | KiB |")
        self.say("|---|---|---|")
        files = [self.exe] + sorted(glob.glob(os.path.join(self.build, "*setup*.exe"))) + \
            sorted(glob.glob(os.path.join(self.build, "*.zip")))
        self.figures["sizes"] = {}
        for path in files:
            size = os.path.getsize(path)
            self.figures["sizes"][os.path.basename(path)] = size
            self.say("| %s | %d | %.1f |" % (os.path.basename(path), size, size / 1024))
        self.say()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build-windows"))
    parser.add_argument("--tick-seconds", type=int, default=600)
    parser.add_argument("--alarms", type=int, default=3)
    parser.add_argument("--only", default="sizes,ticks,alarms,holds,longwave",
                        help="of sizes, idle, ticks (loaded), alarms, holds, longwave")
    args = parser.parse_args()
    parts = args.only.split(",")
    bench = WindowsBench(args.build, os.path.join(os.path.abspath(args.build), "bench-results"))
    bench.say("## Windows build under wine")
    bench.say()
    bench.say("wine %s, load average at start %.2f." % (
        subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(), os.getloadavg()[0]))
    bench.say()
    if "sizes" in parts:
        bench.sizes()
    if {"idle", "ticks", "alarms", "holds", "longwave"} & set(parts):
        session = WineSession(os.path.join(bench.build, "wineprefix-bench"))
        driver = None
        try:
            driver = Driver(bench.driver_exe, session.env)
            if "idle" in parts:
                bench.ticks(session, driver, args.tick_seconds, loaded=False)
            if "ticks" in parts:
                bench.ticks(session, driver, args.tick_seconds)
            if "alarms" in parts:
                bench.alarms(session, driver, args.alarms)
            if "holds" in parts:
                bench.holds(session, driver, args.alarms)
            if "longwave" in parts:
                bench.long_wave(session, driver)
        finally:
            if driver:
                driver.quit()
            session.close()
    with open(os.path.join(bench.out, "windows-report.md"), "w") as report:
        report.write("\n".join(bench.report) + "\n")
    with open(os.path.join(bench.out, "windows-figures.json"), "w") as figures:
        json.dump(bench.figures, figures, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
