"""The Python side of ui_driver.exe: one driver process in the wine session, asked one command at a
time; its answers come back as lists of fields."""

import subprocess
import time


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"\\": "\\", "r": "\r", "n": "\n"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Control:
    def __init__(self, fields):
        # control HWND CLASS ID STYLE VISIBLE ENABLED LEFT TOP WIDTH HEIGHT TEXT
        self.hwnd, self.cls = fields[0], fields[1]
        self.id, self.style = int(fields[2]), int(fields[3], 16)
        self.visible, self.enabled = fields[4] == "1", fields[5] == "1"
        self.box = tuple(int(v) for v in fields[6:10])
        self.text = unescape(fields[10]) if len(fields) > 10 else ""

    def __repr__(self):
        return "%s(%r %s%s)" % (self.cls, self.text, self.box, "" if self.visible else " hidden")


class Window:
    def __init__(self, fields):
        self.hwnd, self.pid = fields[0], int(fields[1])
        self.visible, self.iconic, self.zoomed, self.enabled = (v == "1" for v in fields[2:6])


class Box:
    def __init__(self, fields):
        self.hwnd, self.visible = fields[0], fields[1] == "1"
        self.rect = tuple(int(v) for v in fields[2:6])
        self.caption = unescape(fields[6]) if len(fields) > 6 else ""


class Driver:
    def __init__(self, exe, env):
        self.process = self.started(exe, env)
        # A driver that ended before its first answer, as one did on a busy machine just after its
        # session's server had started again, is started once more.
        try:
            self.ask("processes")
        except (RuntimeError, BrokenPipeError):
            for pipe in (self.process.stdin, self.process.stdout):
                try:
                    pipe.close()
                except BrokenPipeError:
                    pass
            self.process.wait()
            self.process = self.started(exe, env)

    @staticmethod
    def started(exe, env):
        return subprocess.Popen(["wine", exe], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    def ask(self, *words):
        """The answer's lines, each split into its kind and (at most 11) fields."""
        self.process.stdin.write((" ".join(str(w) for w in words) + "\n").encode("utf-8"))
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the driver ended while asked %r" % (words,))
            line = line.decode("utf-8").rstrip("\r\n")
            if line == "end":
                return lines
            lines.append(line)

    def one(self, *words):
        """The first answer line's fields after its kind."""
        lines = self.ask(*words)
        return lines[0].split(" ", 1)[1] if lines and " " in lines[0] else ""

    def windows(self, caption):
        return [Window(line.split(" ")[1:]) for line in self.ask("windows", caption)]

    def wait_window(self, caption, timeout=20, count=1):
        deadline = time.monotonic() + timeout
        while True:
            found = [w for w in self.windows(caption) if w.visible]
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.05)

    def controls(self, hwnd):
        return [Control(line.split(" ", 11)[1:]) for line in self.ask("controls", hwnd)]

    def boxes(self, pid):
        return [Box(line.split(" ", 7)[1:]) for line in self.ask("boxes", pid)]

    def wait_box(self, pid, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = [b for b in self.boxes(pid) if b.visible]
            if found or time.monotonic() > deadline:
                return found[0] if found else None
            time.sleep(0.05)

    def wait_no_box(self, pid, timeout=10):
        deadline = time.monotonic() + timeout
        while [b for b in self.boxes(pid) if b.visible]:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def text(self, hwnd):
        return unescape(self.one("text", hwnd))

    def set_text(self, hwnd, text):
        self.ask("settext", hwnd, text)

    def click(self, hwnd):
        self.ask("click", hwnd)

    def post_click(self, hwnd):
        self.ask("post", hwnd)

    def key(self, hwnd, vk):
        self.ask("key", hwnd, vk)

    def close(self, hwnd):
        self.ask("close", hwnd)

    def rect(self, hwnd):
        return tuple(int(v) for v in self.one("rect", hwnd).split())

    def state(self, hwnd):
        """showCmd of the placement, visible, iconic, zoomed, enabled, foreground."""
        fields = self.one("state", hwnd).split()
        return (int(fields[0]),) + tuple(v == "1" for v in fields[1:])

    def focus(self, hwnd):
        return self.one("focus", hwnd).split()

    def start(self, show, directory, command_line):
        answer = self.ask("start", show, directory + "|" + command_line)[0].split()
        if answer[0] != "started":
            raise RuntimeError("CreateProcessW failed: " + " ".join(answer))
        return int(answer[1])

    def wait(self, pid, milliseconds):
        answer = self.ask("wait", pid, milliseconds)[0].split()
        return int(answer[1]) if answer[0] == "exit" else None

    def watch(self, hwnd, milliseconds):
        """(seconds since 1970, text) at the start and at each change of the window's text."""
        changes = []
        for line in self.ask("watch", hwnd, milliseconds):
            _, at, text = (line.split(" ", 2) + [""])[:3]
            changes.append((float(at), unescape(text)))
        return changes

    def quit(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.close()
                self.process.wait(10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
