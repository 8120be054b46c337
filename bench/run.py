"""The clock's benchmarks, side by side with the references on the same machine in the same run:
tick accuracy, start-up, footprint, alarm latency, the tick's instruction count, the memory
while a long wake.wav plays, and how long an alarm holds the clock on a working and a stalled
sound device. Run through
`./trelkin.sh bench`, which builds what this needs; prints a Markdown report and keeps the raw
figures in <build>/bench-results/."""

import argparse
import array
import datetime
import json
import os
import platform
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from clocks import FAKETIME_THREADED_LIBRARY as FAKETIME_LIBRARY  # noqa: E402
from common import wait_for  # noqa: E402
from display import VirtualDisplay  # noqa: E402
from recording import Recording  # noqa: E402
from screen_reader import AccessibilityBus  # noqa: E402
from sound_server import SoundServer  # noqa: E402
from waves import write_sparse_wave, write_tone_wav  # noqa: E402

CAPTION = "Трелькин 1.1"


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def shell(command):
    return " ".join(shlex.quote(part) for part in command)


class Bench:
    def __init__(self, build, out, extra=(), accessibility=True):
        self.accessibility = accessibility
        self.bus = None
        self.build = os.path.abspath(build)
        self.extra = [(name, [os.path.abspath(path)]) for name, path in extra]
        self.out = out
        os.makedirs(out, exist_ok=True)
        self.program = os.path.join(self.build, "trelkin")
        self.tool = lambda name: os.path.join(self.build, "bench", name)
        self.report = []
        self.figures = {}

    def say(self, text=""):
        print(text, flush=True)
        self.report.append(text)

    # The programs compared for start-up and footprint: (name, command, environment additions).
    def programs(self):
        candidates = [("Трелькин", [self.program])] + self.extra + [
            ("bare Qt 6 window (bench/bare_window)", [self.tool("bare_window")]),
            ("gnome-clocks", ["/usr/bin/gnome-clocks"]),
            ("alarm-clock-applet", ["/usr/bin/alarm-clock-applet"]),
            ("kalarm", ["/usr/bin/kalarm"]),
            ("xclock -update 1", ["/usr/bin/xclock", "-update", "1"]),
        ]
        return [(name, command) for name, command in candidates if os.access(command[0], os.X_OK)]

    def with_accessibility(self, display, env):
        """`env` for a program that speaks AT-SPI, as beside a screen reader, on one accessibility bus
        for the whole run (the AT-SPI client library binds itself to the first bus it is shown)."""
        if not self.accessibility:
            return env
        if self.bus is None:
            self.bus = AccessibilityBus(display)
        return self.bus.env_for(env)

    def close(self):
        if self.bus:
            self.bus.close()

    def home_for(self, name):
        """Each program keeps one scratch home, so that first-run work happens once, untimed."""
        home = os.path.join(self.out, "home", "".join(c if c.isalnum() else "_" for c in name))
        os.makedirs(home, exist_ok=True)
        return home

    # -----------------------------------------------------------------------------------------
    def tick_accuracy(self, seconds):
        self.say("## 1. Tick accuracy")
        self.say()
        probes = [("Трелькин window, second-locked timer", ["window"]),
                  ("plain 1000 ms QTimer, coarse", ["coarse"]),
                  ("plain 1000 ms QTimer, precise", ["precise"]),
                  ("plain 1000 ms QTimer, coarse, started on a second boundary", ["coarse", "0"]),
                  ("plain 1000 ms QTimer, precise, started on a second boundary", ["precise", "0"])]
        display = VirtualDisplay()
        try:
            for load in ("idle", "both cores loaded"):
                stress = None
                if load != "idle":
                    stress = subprocess.Popen(["stress-ng", "--cpu", "2", "--timeout", str(seconds + 20), "--quiet"])
                    time.sleep(2)
                running = []
                for name, mode in probes:
                    path = os.path.join(self.out, "ticks-%s-%s.txt" % ("idle" if stress is None else "load", "-".join(mode)))
                    command = [self.tool("tick_probe"), mode[0], str(seconds), path] + mode[1:]
                    running.append((name, command, path, subprocess.Popen(command, env=display.env)))
                for name, command, path, process in running:
                    process.wait(seconds + 120)
                if stress:
                    stress.send_signal(signal.SIGINT)
                    stress.wait(30)
                self.say("### %s, %d s (%s; load average at the end %.2f)" % (
                    load, seconds, "stress-ng --cpu 2" if stress else "no load", os.getloadavg()[0]))
                self.say()
                self.say("| timer | ticks | offset after the boundary, ms: min | median | p99 | max | skipped | doubled | drift first to last tick, ms |")
                self.say("|---|---|---|---|---|---|---|---|---|")
                for name, command, path, process in running:
                    figures = self.tick_figures(path)
                    self.figures.setdefault("ticks", {}).setdefault(load, {})[name] = figures
                    self.say("| %s | %d | %.1f | %.1f | %.1f | %.1f | %d | %d | %+.1f |" % (
                        name, figures["ticks"], figures["min"], figures["median"], figures["p99"], figures["max"],
                        figures["skipped"], figures["doubled"], figures["drift"]))
                self.say()
                self.say("Command, per row: `%s` (window; `coarse`/`precise` for the plain timers, "
                         "a last argument `0` to start on a boundary), all five at once under Xvfb with openbox%s."
                         % (shell(["build-bench/bench/tick_probe", "window", str(seconds), "OUT"]),
                            ", beside `stress-ng --cpu 2`" if stress else ""))
                self.say()
        finally:
            display.close()

    @staticmethod
    def tick_figures(path):
        with open(path) as readings:
            ns = [int(line) for line in readings if line.strip()]
        offsets = [(n % 1_000_000_000) / 1e6 for n in ns]
        seconds = [n // 1_000_000_000 for n in ns]
        steps = [b - a for a, b in zip(seconds, seconds[1:])]
        return {"ticks": len(ns), "min": min(offsets), "median": statistics.median(offsets),
                "p99": percentile(offsets, 0.99), "max": max(offsets),
                "skipped": sum(step - 1 for step in steps if step > 1), "doubled": sum(1 for step in steps if step == 0),
                "drift": (ns[-1] - ns[0]) / 1e6 - 1000.0 * (len(ns) - 1)}

    # -----------------------------------------------------------------------------------------
    def startup(self, runs):
        self.say("## 2. Start-up")
        self.say()
        display = VirtualDisplay(window_manager=False)
        rows = []
        programs = self.programs()
        samples = {name: [] for name, command in programs}
        probes = {}
        try:
            # Round after round, every program once a round, so that load from elsewhere falls on all alike.
            for attempt in range(runs + 1):
                for name, command in programs:
                    env = dict(display.env, HOME=self.home_for(name))
                    tick = name.startswith("Трелькин") or name.startswith("bare")
                    probe = [self.tool("startup_probe"), "20000"] + (["--tick"] if tick else []) + ["--"] + command
                    probes[name] = probe
                    done = subprocess.run(probe, env=env, capture_output=True, text=True, timeout=60)
                    words = done.stdout.split()
                    values = dict(zip(words[::2], (float(v) for v in words[1::2])))
                    if attempt:  # the first round warms the caches and does any first-run work
                        samples[name].append(values)
                    time.sleep(0.3)
            for name, command in programs:
                mapped = [s["map"] for s in samples[name] if s.get("map", -1) >= 0]
                ticked = [s["tick"] for s in samples[name] if s.get("tick", -1) >= 0]
                painted = [s["paint"] for s in samples[name] if s.get("paint", -1) >= 0]
                rows.append((name, mapped, painted, ticked, probes[name]))
            # The same start-ups timed by hyperfine, which sees exec to the probe's exit: mapped, killed, reaped.
            exported = os.path.join(self.out, "hyperfine-startup.json")
            qt = [(name, probes[name]) for name, command in programs if name.startswith("Трелькин") or name.startswith("bare")]
            subprocess.run(["hyperfine", "-N", "--warmup", "1", "--runs", str(runs), "--export-json", exported]
                           + [shell([p for p in probe if p != "--tick"]) for name, probe in qt],
                           env=dict(display.env, HOME=self.home_for("hyperfine")), capture_output=True, timeout=600)
        finally:
            display.close()
        floor = next((statistics.median(r[1]) for r in rows if r[0].startswith("bare") and r[1]), None)
        self.say("%d runs each after one untimed warm-up round, the programs taking turns, under Xvfb without a window manager; ms from exec." % runs)
        self.say()
        self.say("| program | mapped: median | min | max | ratio to bare Qt | first drawing: median | first tick shown: median | min | max |")
        self.say("|---|---|---|---|---|---|---|---|---|")
        fmt = lambda values, f: ("%.0f" % f(values)) if values else "–"
        for name, mapped, painted, ticked, probe in rows:
            ratio = ("%.2fx" % (statistics.median(mapped) / floor)) if mapped and floor else "–"
            self.say("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                name, fmt(mapped, statistics.median), fmt(mapped, min), fmt(mapped, max), ratio,
                fmt(painted, statistics.median), fmt(ticked, statistics.median), fmt(ticked, min), fmt(ticked, max)))
            self.figures.setdefault("startup", {})[name] = {"map": mapped, "paint": painted, "tick": ticked}
        self.say()
        self.say("Command, per program: `build-bench/bench/startup_probe 20000 [--tick] -- PROGRAM` "
                 "(for the two Qt windows with `--tick`); a program that maps no window in 20 s shows –.")
        self.say()
        if os.path.exists(exported):
            with open(exported) as text:
                results = json.load(text)["results"]
            self.say("Cross-check by `hyperfine -N --warmup 1 --runs %d 'startup_probe 20000 -- PROGRAM' ...` "
                     "(exec to the probe's exit, so the kill and reaping are in): %s." % (runs, "; ".join(
                         "%s median %.0f ms (min %.0f, max %.0f)" % (name, r["median"] * 1000, r["min"] * 1000, r["max"] * 1000)
                         for (name, probe), r in zip(qt, results))))
            self.say()

    # -----------------------------------------------------------------------------------------
    @staticmethod
    def process_tree(pid):
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as stat:
                        parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                    children.setdefault(parent, []).append(int(entry))
                except (OSError, IndexError, ValueError):
                    pass
        tree, todo = [], [pid]
        while todo:
            current = todo.pop()
            tree.append(current)
            todo.extend(children.get(current, []))
        return tree

    @staticmethod
    def usage(pid):
        """RSS and PSS in KiB, CPU in ms (all threads) and voluntary context switches (all threads)."""
        memory = {}
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                key, _, value = line.partition(":")
                if key in ("Rss", "Pss"):
                    memory[key] = int(value.split()[0])
        cpu_ms, switches = 0.0, 0
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as schedstat:
                    cpu_ms += int(schedstat.read().split()[0]) / 1e6
                with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                    for line in status:
                        if line.startswith("voluntary_ctxt_switches:"):
                            switches += int(line.split()[1])
            except OSError:
                pass
        return {"rss": memory.get("Rss", 0), "pss": memory.get("Pss", 0), "cpu": cpu_ms, "vcsw": switches,
                "threads": len(os.listdir("/proc/%d/task" % pid))}

    def footprint(self, idle_seconds=60):
        self.say("## 3. Footprint")
        self.say()
        display = VirtualDisplay()
        running = []
        try:
            for name, command in self.programs():
                env = self.with_accessibility(display, dict(display.env, HOME=self.home_for(name)))
                process = subprocess.Popen(command, env=env, cwd=tempfile.mkdtemp(prefix="trelkin-bench-"),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                running.append((name, command, process))
            time.sleep(10)
            first = {}
            for name, command, process in running:
                if process.poll() is None:
                    tree = self.process_tree(process.pid)
                    first[name] = (self.usage(process.pid), {p: self.usage(p) for p in tree[1:] if os.path.exists("/proc/%d" % p)})
            # perf's own count of the same minute for the clock, where perf works here
            perf = None
            ours = next((p for n, c, p in running if n == "Трелькин"), None)
            if ours:
                perf_out = os.path.join(self.out, "perf-idle.txt")
                perf = subprocess.Popen(["perf", "stat", "-e", "task-clock,context-switches,cpu-migrations", "-p",
                                         str(ours.pid), "-o", perf_out, "--", "sleep", str(idle_seconds)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(idle_seconds)
            if perf:
                perf.wait(30)
            self.say("Each program started on one Xvfb display with openbox, all at once%s; memory after 10 s idle, "
                     "CPU time and voluntary context switches (all threads of the main process) over the next %d s."
                     % (", with the accessibility bus up (tests/screen_reader.py's AccessibilityBus)" if self.bus else
                        ", no accessibility bus", idle_seconds))
            self.say()
            self.say("| program | RSS MiB | PSS MiB | CPU ms/min | vol. ctx switches/min | threads | helper processes (RSS MiB) |")
            self.say("|---|---|---|---|---|---|---|")
            for name, command, process in running:
                if name not in first or process.poll() is not None:
                    self.say("| %s | exited | | | | | |" % name)
                    continue
                before, helpers = first[name]
                after = self.usage(process.pid)
                per_minute = 60.0 / idle_seconds
                row = {"rss": before["rss"] / 1024, "pss": before["pss"] / 1024,
                       "cpu": (after["cpu"] - before["cpu"]) * per_minute,
                       "vcsw": (after["vcsw"] - before["vcsw"]) * per_minute, "threads": after["threads"],
                       "helpers": sum(h["rss"] for h in helpers.values()) / 1024, "helper_count": len(helpers)}
                self.figures.setdefault("footprint", {})[name] = row
                self.say("| %s | %.1f | %.1f | %.0f | %.0f | %d | %s |" % (
                    name, row["rss"], row["pss"], row["cpu"], row["vcsw"], row["threads"],
                    ("%d (%.1f)" % (len(helpers), row["helpers"])) if helpers else "none"))
            self.say()
            self.say("Memory from /proc/PID/smaps_rollup, CPU time (ns) and voluntary switches "
                     "summed over the threads, /proc/PID/task/*/schedstat and status.")
            if perf and os.path.exists(perf_out):
                with open(perf_out) as text:
                    lines = [l.strip() for l in text if any(k in l for k in ("task-clock", "context-switches", "migrations"))]
                self.say("Cross-check for Трелькин over the same %d s, `perf stat -e task-clock,context-switches,cpu-migrations -p PID -- sleep %d`: %s."
                         % (idle_seconds, idle_seconds, "; ".join(" ".join(l.split()[:2]) for l in lines)))
            self.say()
        finally:
            for name, command, process in running:
                for pid in reversed(self.process_tree(process.pid)):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                process.wait(10)
            display.close()

    # -----------------------------------------------------------------------------------------
    def idle_profile(self, seconds=60, startup=10, settle=15):
        """Instructions of the start (its first `startup` seconds: under callgrind, start-up takes a
        few of them) and of an idle minute once the window has settled, from one run."""
        self.say("## 6. An idle minute under callgrind")
        self.say()
        display = VirtualDisplay()
        rows = {}
        try:
            for name, command in [("Трелькин", [self.program])] + self.extra + [
                    ("bare Qt 6 window (bench/bare_window)", [self.tool("bare_window")])]:
                profile = os.path.join(self.out, "idle-%s.out" % "".join(c if c.isalnum() else "_" for c in name))
                env = self.with_accessibility(display, dict(display.env, HOME=self.home_for(name)))
                process = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile]
                                           + command, env=env, cwd=tempfile.mkdtemp(prefix="trelkin-bench-"),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                control = lambda option: subprocess.run(["callgrind_control", option, str(process.pid)],
                                                        capture_output=True, timeout=60)
                try:
                    time.sleep(startup)
                    control("-d")  # PROFILE.1: the start
                    time.sleep(settle - startup)
                    control("-z")
                    time.sleep(seconds)
                    control("-d")  # PROFILE.2: the idle minute
                finally:
                    process.terminate()
                    process.wait(60)
                rows[name] = self.annotate(profile + ".2", seconds)
                rows[name]["startup"] = self.annotate(profile + ".1", 1)["total"]
        finally:
            display.close()
        self.figures["idle"] = rows
        self.say("Each program alone on an Xvfb display with openbox%s: its first %d s (the start, and a few idle "
                 "ticks), then, from %d s after its start, %d s idle; Ir per second of these (one tick a second), "
                 "inclusive, from `callgrind_annotate --inclusive=yes`."
                 % (", accessibility bus up" if self.bus else "", startup, settle, seconds))
        self.say()
        keys = sorted({key for row in rows.values() for key in row["functions"]})
        self.say("| | " + " | ".join(rows) + " |")
        self.say("|---|" + "---|" * len(rows))
        self.say("| the first %d s, all | " % startup + " | ".join(format(round(row["startup"]), ",") for row in rows.values()) + " |")
        self.say("| idle, all | " + " | ".join(format(round(row["total"]), ",") for row in rows.values()) + " |")
        for key in keys:
            self.say("| %s | %s |" % (key, " | ".join(format(round(row["functions"].get(key, 0)), ",") for row in rows.values())))
        self.say()
        self.say("Exclusive Ir per second by library:")
        self.say()
        for name, row in rows.items():
            self.say("- %s: %s" % (name, ", ".join("%s %s" % (lib, format(round(ir), ","))
                                                  for lib, ir in row["libraries"][:8])))
        self.say()
        self.say("Command: `valgrind --tool=callgrind PROGRAM`; `callgrind_control -d` after %d s, `-z` after %d s, "
                 "`-d` %d s later." % (startup, settle, seconds))
        self.say()

    IDLE_FUNCTIONS = ("QWidgetRepaintManager::sync()", "QWidgetRepaintManager::paintAndFlush()",
                      "QBackingStore::flush(", "QLabel::paintEvent(", "QPushButton::paintEvent(",
                      "QLineEdit::paintEvent(", "QWidget::event(QEvent*)", "QTimer::timerEvent(",
                      "TForm1::Timer1Timer(", "QLabel::setText(", "QAccessible::updateAccessibility(",
                      "QCoreApplication::sendPostedEvents(QObject*, int)", "xcb_wait_for_reply", "xcb_flush",
                      "QXcbEventQueue::run()", "QDBusConnectionPrivate::", "g_main_context_iteration")

    @classmethod
    def annotate(cls, profile, seconds):
        inclusive = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", profile],
                                   capture_output=True, text=True).stdout
        exclusive = subprocess.run(["callgrind_annotate", "--threshold=100", profile],
                                   capture_output=True, text=True).stdout
        total, functions, libraries = 0, {}, {}
        for line in inclusive.splitlines():
            parts = line.split(None, 2)
            if len(parts) < 3 or not parts[0].replace(",", "").isdigit():
                continue
            count = int(parts[0].replace(",", "")) / seconds
            if "PROGRAM TOTALS" in line:
                total = count
            for key in cls.IDLE_FUNCTIONS:
                if key in parts[2] and key not in functions:
                    functions[key] = count
        for line in exclusive.splitlines():
            parts = line.split(None, 2)
            if len(parts) < 3 or not parts[0].replace(",", "").isdigit() or "[" not in parts[2]:
                continue
            if int(parts[0].replace(",", "")) / seconds >= 0.9 * total:
                continue  # a frame on the stack at the dump carries the whole part
            library = os.path.basename(parts[2].rsplit("[", 1)[1].rstrip("]"))
            libraries[library] = libraries.get(library, 0) + int(parts[0].replace(",", "")) / seconds
        return {"total": total, "functions": functions,
                "libraries": sorted(libraries.items(), key=lambda item: -item[1])}

    # -----------------------------------------------------------------------------------------
    def alarm_latency(self, runs):
        self.say("## 4. Alarm latency")
        self.say()
        display = VirtualDisplay()
        server = SoundServer()
        rows = []
        try:
            for attempt in range(runs):
                rows.append(self.one_alarm(display, server, attempt))
        finally:
            server.close()
            display.close()
        good = [r for r in rows if r["latency"] is not None]
        self.figures["alarm"] = rows
        self.say("| run | alarm | latency ms (boundary to first tone sample) | tone length ms |")
        self.say("|---|---|---|---|")
        for index, row in enumerate(rows, 1):
            self.say("| %d | %s | %s | %s |" % (index, row["alarm"], "%.1f" % row["latency"] if row["latency"] is not None else "no tone",
                                                "%.1f" % row["length"] if row["length"] is not None else "–"))
        if good:
            latencies = [r["latency"] for r in good]
            lengths = [r["length"] for r in good]
            self.say("| all | | median %.1f, min %.1f, max %.1f | median %.1f, min %.1f, max %.1f |" % (
                statistics.median(latencies), min(latencies), max(latencies),
                statistics.median(lengths), min(lengths), max(lengths)))
        self.say()
        self.say("Each run: the clock under libfaketime (`LD_PRELOAD=%s FAKETIME=+N DONT_FAKE_MONOTONIC=1`, N whole "
                 "seconds so that a fake minute starts on a real second R), the fixed-time alarm armed for that minute "
                 "by keyboard (xdotool), the null sink's monitor recorded by `build-bench/bench/sink_recorder`; latency = "
                 "time of the first sample at or above 500 of 32767 minus R." % FAKETIME_LIBRARY)
        self.say()

    def one_alarm(self, display, server, attempt):
        raw = os.path.join(self.out, "alarm-%d.raw" % attempt)
        recorder = subprocess.Popen([self.tool("sink_recorder"), "recorded.monitor", raw], env=server.env,
                                    stdout=subprocess.PIPE, text=True)
        assert recorder.stdout.readline().strip() == "ready"
        boundary = int(time.time()) + 6  # the real second at which the fake clock starts the alarm's minute
        offset = (-boundary) % 60
        fake = time.localtime(boundary + offset)
        assert fake.tm_sec == 0
        alarm = "%02d%02d" % (fake.tm_hour, fake.tm_min)
        env = dict(display.env, PULSE_SERVER=server.env["PULSE_SERVER"], PULSE_COOKIE=server.env["PULSE_COOKIE"],
                   LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="+%d" % offset, DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")
        program = subprocess.Popen([self.program], env=env, cwd=tempfile.mkdtemp(prefix="trelkin-bench-"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for(lambda: display.run(["xdotool", "search", "--all", "--pid", str(program.pid), "--name",
                                                   "^" + CAPTION + "$"]).split(), 10)
            display.run(["xdotool", "windowactivate", "--sync", window[0]])
            # Tab from the exit button to Edit2, which then holds its text selected; type; Tab to Button2; press.
            display.run(["xdotool", "key", "--delay", "30", "Tab", "Tab", "Tab"])
            display.run(["xdotool", "type", "--delay", "30", alarm])
            display.run(["xdotool", "key", "--delay", "30", "Tab", "space"])
            assert time.time() < boundary - 0.5, "armed too late"
            wait_for(lambda: False, boundary + 5.0 - time.time())
        finally:
            program.kill()
            program.wait(10)
            time.sleep(0.2)
            recorder.send_signal(signal.SIGTERM)
            text = recorder.communicate(timeout=10)[0]
        origin = int(dict(line.split() for line in text.splitlines())["origin_ns"]) / 1e9
        recording = Recording.__new__(Recording)
        recording.rate = 48000
        with open(raw, "rb") as data:
            recording.samples = array.array("h", data.read())
        sounds = recording.sounds()
        if not sounds:
            return {"alarm": alarm[:2] + ":" + alarm[2:], "latency": None, "length": None}
        start, end = sounds[0]
        return {"alarm": alarm[:2] + ":" + alarm[2:], "latency": (origin + start / 48000 - boundary) * 1000,
                "length": (end - start) / 48 }

    # -----------------------------------------------------------------------------------------
    def long_wave(self, megabytes=600, seconds=20):
        """The clock's memory while a wake.wav of `megabytes` MB plays, against its figure before."""
        self.say("## 7. Memory while a %d MB wake.wav plays" % megabytes)
        self.say()
        display = VirtualDisplay()
        server = SoundServer()
        directory = tempfile.mkdtemp(prefix="trelkin-bench-")
        write_sparse_wave(os.path.join(directory, "wake.wav"), megabytes * 1000 * 1000)
        boundary = int(time.time()) + 8
        offset = (-boundary) % 60
        fake = time.localtime(boundary + offset)
        alarm = "%02d%02d" % (fake.tm_hour, fake.tm_min)
        env = dict(display.env, PULSE_SERVER=server.env["PULSE_SERVER"], PULSE_COOKIE=server.env["PULSE_COOKIE"],
                   LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="+%d" % offset, DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")
        program = subprocess.Popen([self.program], env=env, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for(lambda: display.run(["xdotool", "search", "--all", "--pid", str(program.pid), "--name",
                                                   "^" + CAPTION + "$"]).split(), 10)
            display.run(["xdotool", "windowactivate", "--sync", window[0]])
            # From the exit button: Tab to Edit2, type, Tab to Button2 and press; Tab twice to the
            # sound switch and press.
            display.run(["xdotool", "key", "--delay", "30", "Tab", "Tab", "Tab"])
            display.run(["xdotool", "type", "--delay", "30", alarm])
            display.run(["xdotool", "key", "--delay", "30", "Tab", "space", "Tab", "Tab", "space"])
            wait_for(lambda: False, boundary - 1 - time.time())
            idle = self.usage(program.pid)["rss"]
            wait_for(lambda: False, boundary + 1 - time.time())
            playing = [server.pactl("list", "short", "sink-inputs").strip() != ""]
            peak = idle
            until = time.time() + seconds
            while time.time() < until and program.poll() is None:
                peak = max(peak, self.usage(program.pid)["rss"])
                time.sleep(0.2)
            playing.append(server.pactl("list", "short", "sink-inputs").strip() != "")
        finally:
            program.kill()
            program.wait(10)
            server.close()
            display.close()
            shutil.rmtree(directory, ignore_errors=True)
        self.figures["long_wave"] = {"megabytes": megabytes, "idle_kib": idle, "peak_kib": peak, "playing": playing}
        self.say("| wake.wav | RSS before the alarm, MiB | highest RSS over its first %d s, MiB | difference, MiB | playing at start and end |" % seconds)
        self.say("|---|---|---|---|---|")
        self.say("| %d MB, 48 kHz 16-bit stereo | %.1f | %.1f | %.1f | %s |" % (
            megabytes, idle / 1024, peak / 1024, (peak - idle) / 1024, " and ".join("yes" if p else "no" for p in playing)))
        self.say()
        self.say("The clock under libfaketime with a fixed-time alarm 8 s ahead and the wave sound on, armed by "
                 "keyboard; RSS from /proc/PID/smaps_rollup 1 s before the alarm, then every 0.2 s while the file "
                 "plays into a null sink (the file is sparse: a header and silence). The whole file would play "
                 "for 52 minutes.")
        self.say()

    # -----------------------------------------------------------------------------------------
    def alarm_hold(self, runs=3, wave_seconds=4):
        """How long one alarm with a wake.wav of `wave_seconds` holds the clock (the tick that
        sounds it, timed by bench/alarm_hold_probe): on a working device, whose floor is the wave
        and the tone, and on one whose sound server is stopped before the alarm or while the wave
        plays."""
        self.say("## 8. How long an alarm holds the clock")
        self.say()
        conditions = (("working device", None), ("server stopped before the alarm", 0.0),
                      ("server stopped 1 s into the wave", 1.0))
        directory = tempfile.mkdtemp(prefix="trelkin-bench-")
        write_tone_wav(os.path.join(directory, "wake.wav"), 1000, wave_seconds * 1000)
        rows = []
        try:
            for name, stop_after in conditions:
                held = []
                for _ in range(runs):
                    server = SoundServer()  # recorded, so that the null sink keeps a short latency as a card does
                    try:
                        probe = subprocess.Popen([self.tool("alarm_hold_probe")], cwd=directory,
                                                 env=dict(server.env, QT_QPA_PLATFORM="offscreen"),
                                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                                 text=True)
                        time.sleep(1)  # the window made and the alarm armed
                        if stop_after == 0.0:
                            server.stall()
                        probe.stdin.write("\n")
                        probe.stdin.flush()
                        if stop_after:
                            time.sleep(stop_after)
                            server.stall()
                        output = probe.communicate(timeout=60)[0]
                        held.append(int(output.split()[1]))
                    finally:
                        server.close()
                rows.append((name, held))
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        self.figures["alarm_hold"] = {name: held for name, held in rows}
        self.say("| sound device | clock held, ms (median, min, max of %d) |" % runs)
        self.say("|---|---|")
        for name, held in rows:
            self.say("| %s | %d, %d, %d |" % (name, statistics.median(held), min(held), max(held)))
        self.say()
        self.say("The window's tick that sounds a fixed-time alarm with the wave sound on and a %d s wake.wav, "
                 "through the real output into a PulseAudio null sink; stopped = the server sent SIGSTOP. The floor "
                 "on a working device is the wave and the tone, %d ms. On a stalled one each sound may hold it for its "
                 "length plus 3 s once its device has opened, and 3 s for a device that does not open: %d ms when "
                 "stopped before the alarm, %d ms 1 s into the wave." % (wave_seconds, (wave_seconds + 3) * 1000, 6000,
                                                                      (wave_seconds + 3 + 3) * 1000))
        self.say()

    # -----------------------------------------------------------------------------------------
    def callgrind(self, short=5, long=25):
        self.say("## 5. Instructions (callgrind)")
        self.say()
        keys = ("QTimer::timerEvent", "TForm1::Timer1Timer",
                "TApplication::Initialize()", "TForm1::TForm1()", "QApplication::exec()")
        display = VirtualDisplay()
        runs = {}
        try:
            for mode in ("window", "precise"):
                for seconds in (short, long):
                    readings = os.path.join(self.out, "callgrind-%s-%d.txt" % (mode, seconds))
                    profile = os.path.join(self.out, "callgrind-%s-%d.out" % (mode, seconds))
                    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
                               self.tool("tick_probe"), mode, str(seconds), readings]
                    subprocess.run(command, env=display.env, capture_output=True, timeout=seconds * 10 + 120)
                    with open(readings) as text:
                        ticks = sum(1 for line in text if line.strip())
                    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", profile],
                                               capture_output=True, text=True).stdout
                    counts = {}
                    for line in annotated.splitlines():
                        parts = line.split()
                        if len(parts) < 2 or not parts[0].replace(",", "").isdigit():
                            continue
                        for key in keys:
                            if key in line and key not in counts:
                                counts[key] = int(parts[0].replace(",", ""))
                    runs[(mode, seconds)] = (ticks, counts)
        finally:
            display.close()
        self.figures["callgrind"] = {"%s-%d" % key: value for key, value in runs.items()}
        self.say("Per tick: the difference between a %d s and a %d s run, divided by the difference in ticks, so "
                 "that start-up falls out." % (long, short))
        self.say()
        self.say("| timer | Ir per tick, event loop (QApplication::exec) | QTimer::timerEvent (the tick) | of which TForm1::Timer1Timer |")
        self.say("|---|---|---|---|")
        for mode in ("window", "precise"):
            (ticks_a, a), (ticks_b, b) = runs[(mode, short)], runs[(mode, long)]
            per = lambda key: ("%.0f" % ((b.get(key, 0) - a.get(key, 0)) / (ticks_b - ticks_a))) if key in b and ticks_b > ticks_a else "–"
            self.say("| %s | %s | %s | %s |" % ("Трелькин window" if mode == "window" else "plain precise QTimer + QLabel",
                                               per("QApplication::exec()"), per("QTimer::timerEvent"),
                                               per("TForm1::Timer1Timer")))
        ticks, counts = runs[("window", short)]
        self.say()
        self.say("Start-up of the clock (the %d s run): TApplication::Initialize %s Ir, building the window "
                 "(TForm1::TForm1) %s Ir." % (short, format(counts.get("TApplication::Initialize()", 0), ","),
                                               format(counts.get("TForm1::TForm1()", 0), ",")))
        self.say()
        self.say("Command: `valgrind --tool=callgrind build-bench/bench/tick_probe window|precise %d|%d OUT` under Xvfb "
                 "with openbox, then `callgrind_annotate --inclusive=yes`." % (short, long))
        self.say()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--tick-seconds", type=int, default=600)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--alarms", type=int, default=5)
    parser.add_argument("--only", default="tick,startup,footprint,alarm,callgrind,idle,longwave,hold")
    parser.add_argument("--accessibility", choices=("on", "off"), default="on",
                        help="footprint and idle profile with the accessibility bus up (as beside a screen reader) or none")
    parser.add_argument("--extra", action="append", default=[], metavar="NAME=PROGRAM",
                        help="one more program for start-up and footprint, such as an earlier build of the clock")
    args = parser.parse_args()
    extra = [entry.split("=", 1) for entry in args.extra]
    bench = Bench(args.build, os.path.join(os.path.abspath(args.build), "bench-results"), extra,
                  accessibility=args.accessibility == "on")
    parts = args.only.split(",")
    with open("/proc/cpuinfo") as cpuinfo:
        model = next((l.split(":", 1)[1].strip() for l in cpuinfo if l.startswith("model name")), platform.machine())
    bench.say("# Трелькин benchmarks, %s" % datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))
    bench.say()
    bench.say("Machine: %s, %d cores, %s, load average at start %.2f." % (
        model, os.cpu_count(), platform.platform(), os.getloadavg()[0]))
    bench.say("Command: `%s`" % shell([sys.executable] + sys.argv))
    bench.say()
    try:
        if "tick" in parts:
            bench.tick_accuracy(args.tick_seconds)
        if "startup" in parts:
            bench.startup(args.runs)
        if "footprint" in parts:
            bench.footprint()
        if "alarm" in parts:
            bench.alarm_latency(args.alarms)
        if "callgrind" in parts:
            bench.callgrind()
        if "idle" in parts:
            bench.idle_profile()
        if "longwave" in parts:
            bench.long_wave()
        if "hold" in parts:
            bench.alarm_hold()
    finally:
        bench.close()
    with open(os.path.join(bench.out, "report.md"), "w") as report:
        report.write("\n".join(bench.report) + "\n")
    with open(os.path.join(bench.out, "figures.json"), "w") as figures:
        json.dump(bench.figures, figures, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
