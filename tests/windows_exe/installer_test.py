"""The Windows installer under wine: installed silently for the current user, the Start-menu
shortcut, the uninstall entry and the installed program checked (it starts and ends with 0), then
uninstalled silently until nothing of it is left; installing and uninstalling beside running
copies of the clock, silently and through the boxes; the program file itself (x86-64, statically
linked, its icon, version and manifest); and the zip holding the program and its licence.

Run inside a wine session (tests/windows_exe/wine_session.py); started outside one, it starts its own.
TRELKIN_INSTALLER, TRELKIN_ZIP, TRELKIN_EXE and TRELKIN_UI_DRIVER name what it checks (by default
found in build-windows)."""

import glob
import hashlib
import os
import subprocess
import sys
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if __name__ == "__main__":
    import wine_session  # noqa: E402
    wine_session.run_in_own_session(__file__, "installer")

from driver import Driver, unescape  # noqa: E402
from common import wait_for  # noqa: E402
from pe_test import ARCHITECTURE, MACHINES, PortableExecutable  # noqa: E402
from ui_test import CAPTION, DRIVER, EXE, windows_path  # noqa: E402
from wine_session import SOURCE_DIR  # noqa: E402

# The box NSIS shows for a running copy, and its buttons.
HELD = "Трелькин запущен из папки"
IDCANCEL, IDRETRY = 2, 4
# The copy the uninstaller hands over to (in a temporary folder, run with _?=).
UNINSTALLER_COPIES = {"un.exe", "au_.exe"}
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
NAME = "Трелькин"
LICENSE = os.path.join(SOURCE_DIR, "LICENSE")


def built(variable, pattern):
    if os.environ.get(variable):
        return os.path.abspath(os.environ[variable])
    found = sorted(glob.glob(os.path.join(SOURCE_DIR, "build-windows", pattern)))
    if not found:
        raise RuntimeError("%s not set and nothing matches build-windows/%s" % (variable, pattern))
    return found[0]


def unix_path(path):
    """A path of the prefix's drive C as a Linux path, its names matched without regard to case,
    as Windows matches them."""
    drive, _, rest = path.partition(":")
    assert drive.upper() == "C", path
    current = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    for part in [p for p in rest.split("\\") if p]:
        names = os.listdir(current) if os.path.isdir(current) else []
        current = os.path.join(current, next((n for n in names if n.lower() == part.lower()), part))
    return current


def file_tree(path):
    """{name: SHA-256 of the contents} of the files in a folder and below it."""
    tree = {}
    for directory, _, files in os.walk(path):
        for name in files:
            with open(os.path.join(directory, name), "rb") as opened:
                tree[os.path.relpath(os.path.join(directory, name), path)] = hashlib.sha256(opened.read()).hexdigest()
    return tree


def run_windows_program(*command, timeout=60):
    return subprocess.run(["wine", *command], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = Driver(DRIVER, os.environ)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def uninstall_entries(self):
        """The current user's uninstall entries naming the program: {key: {value: text}}."""
        entries = {}
        for line in self.driver.ask("subkeys", UNINSTALL_KEY):
            if not line.startswith("key "):
                continue
            key = UNINSTALL_KEY + "\\" + unescape(line[4:])
            values = {}
            for name in ("DisplayName", "UninstallString", "QuietUninstallString", "DisplayVersion", "DisplayIcon",
                         "Publisher", "InstallLocation", "EstimatedSize"):
                answer = self.driver.ask("value", name, key)[0]
                if answer.startswith("value "):
                    values[name] = unescape(answer[6:])
            if NAME in values.get("DisplayName", ""):
                entries[key] = values
        return entries

    def shortcuts(self):
        """The program's shortcuts in the current user's Start menu and in the one of all users."""
        users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
        found = []
        for menu in glob.glob(os.path.join(users, "*", "AppData", "Roaming", "Microsoft", "Windows", "Start Menu")) + \
                glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "ProgramData", "Microsoft", "Windows",
                                       "Start Menu")):
            for directory, _, files in os.walk(menu):
                found += [os.path.join(directory, f) for f in files if f.endswith(".lnk") and NAME in f]
        return found

    def test_install_run_and_uninstall_silently(self):
        installer = built("TRELKIN_INSTALLER", "*setup*.exe")
        self.assertEqual(self.uninstall_entries(), {}, "installed before the test")
        started = time.monotonic()
        self.assertEqual(run_windows_program(installer, "/S"), 0)
        print("    installed in %.2f s" % (time.monotonic() - started), file=sys.stderr)

        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        key, values = next(iter(entries.items()))
        self.assertEqual(values["DisplayName"], NAME)
        uninstaller = values["UninstallString"].strip('"').split('" ')[0].strip('"')
        install_dir = uninstaller.rsplit("\\", 1)[0]
        installed_exe = install_dir + "\\trelkin.exe"
        with open(unix_path(installed_exe), "rb") as installed, open(EXE, "rb") as built_exe:
            self.assertTrue(installed.read() == built_exe.read(), "the installed program is the one built")
        with open(unix_path(install_dir + "\\LICENSE"), "rb") as installed, open(LICENSE, "rb") as licence:
            self.assertEqual(installed.read(), licence.read(), "the licence beside the program")
        self.assertNotIn("\\Program Files", install_dir, "installed for the current user")
        # What the list of installed programs shows: version, icon, size (in KB, of the whole folder).
        self.assertEqual(values["DisplayVersion"], "1.1")
        self.assertEqual(values["DisplayIcon"].split(",")[0].lower(), installed_exe.lower())
        self.assertEqual(values["InstallLocation"].lower(), install_dir.lower())
        self.assertEqual(values["QuietUninstallString"], values["UninstallString"] + " /S")
        size = sum(os.path.getsize(os.path.join(unix_path(install_dir), name)) for name in os.listdir(unix_path(install_dir)))
        self.assertEqual(int(values.get("EstimatedSize", -1)), size // 1024, "bytes: %d" % size)
        # Each of the two programs describes itself as what it is.
        descriptions = {}
        for program in (windows_path(installer), uninstaller):
            lines = self.driver.ask("resources", program)
            descriptions[program] = dict(line.split(" ", 2)[1:] for line in lines if line.startswith("version "))
            self.assertEqual(descriptions[program].get("ProductName"), NAME)
            self.assertEqual(descriptions[program].get("ProductVersion"), "1.1")
        self.assertEqual([descriptions[p].get("FileDescription") for p in (windows_path(installer), uninstaller)],
                         ["Установка Трелькина", "Удаление Трелькина"])

        links = self.shortcuts()
        self.assertEqual([os.path.basename(link) for link in links], [NAME + ".lnk"], links)
        self.assertIn("AppData", links[0], "the shortcut is the current user's")
        answer = dict(line.split(" ", 1) for line in self.driver.ask("shortcut", windows_path(links[0])))
        target = unescape(answer.get("shortcut", ""))
        self.assertEqual(target.lower(), installed_exe.lower())
        # wake.wav is looked for in the current directory: for the shortcut, the program's folder.
        self.assertEqual(unescape(answer.get("directory", "")).lower().rstrip("\\"), install_dir.lower())

        # Started as its shortcut starts it, the installed program shows its window and ends with 0.
        pid = self.driver.start(1, install_dir, '"%s"' % target)
        window = self.driver.wait_window(CAPTION)
        self.assertEqual(len(window), 1)
        self.driver.close(window[0].hwnd)
        self.assertEqual(self.driver.wait(pid, 15000), 0)

        started = time.monotonic()
        self.assertEqual(run_windows_program(unix_path(uninstaller), "/S"), 0)
        # The silent uninstaller hands over to a copy of itself and returns before it is done.
        gone = wait_for(lambda: not os.path.exists(unix_path(installed_exe)) and not self.shortcuts()
                        and not os.path.exists(unix_path(uninstaller)) and not self.uninstall_entries(), 60, 0.2)
        print("    uninstalled in %.2f s" % (time.monotonic() - started), file=sys.stderr)
        self.assertTrue(gone, "left after uninstalling: exe %s, shortcuts %s, uninstaller %s, entry %s" % (
            os.path.exists(unix_path(installed_exe)), self.shortcuts(), os.path.exists(unix_path(uninstaller)),
            self.uninstall_entries()))
        self.assertFalse(os.path.exists(unix_path(install_dir)), "the program's folder is removed")

    def installed(self):
        """The installation as the uninstall entry names it: (uninstall.exe, folder)."""
        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        uninstaller = next(iter(entries.values()))["UninstallString"].strip('"')
        return uninstaller, uninstaller.rsplit("\\", 1)[0]

    def everything(self, install_dir):
        """All that an installation consists of, for comparing before and after."""
        return file_tree(unix_path(install_dir)), self.shortcuts(), self.uninstall_entries()

    def start_copy(self, directory, exe):
        """A copy of the clock started in a folder; its pid and window."""
        before = {w.hwnd for w in self.driver.windows(CAPTION)}
        pid = self.driver.start(1, directory, '"%s"' % exe)
        window = wait_for(lambda: [w for w in self.driver.windows(CAPTION) if w.hwnd not in before and w.visible], 30)
        self.assertTrue(window, "the clock started from %s shows no window" % exe)
        return pid, window[0].hwnd

    def end_copy(self, copy):
        pid, hwnd = copy
        self.driver.close(hwnd)
        self.assertEqual(self.driver.wait(pid, 15000), 0)

    def uninstaller_copies(self):
        return [line for line in self.driver.ask("processes") if unescape(line.split(" ", 2)[2]).lower() in UNINSTALLER_COPIES]

    def uninstall_silently_as_the_entry_says(self, uninstaller):
        """uninstall.exe /S as a user or the list of programs runs it; returns once the copy it hands
        over to has ended (its own exit code is lost with it)."""
        run_windows_program(unix_path(uninstaller), "/S")
        self.assertTrue(wait_for(lambda: not self.uninstaller_copies(), 60, 0.1), self.uninstaller_copies())

    def remove_what_is_left(self):
        """After a failed test: the clocks closed and the program uninstalled, for the next test."""
        for window in self.driver.windows(CAPTION):
            self.driver.close(window.hwnd)
        wait_for(lambda: not self.driver.windows(CAPTION), 15)
        if self.uninstall_entries():
            self.uninstall_silently_as_the_entry_says(self.installed()[0])

    def install_an_older_program(self):
        """Installs silently, then makes the installed program older than the build, so that a
        reinstallation would replace it (extra bytes at its end leave it runnable)."""
        self.addCleanup(self.remove_what_is_left)
        installer = built("TRELKIN_INSTALLER", "*setup*.exe")
        self.assertEqual(run_windows_program(installer, "/S"), 0)
        uninstaller, install_dir = self.installed()
        installed_exe = install_dir + "\\trelkin.exe"
        with open(unix_path(installed_exe), "ab") as older:
            older.write(b"an older build")
        return installer, uninstaller, install_dir, installed_exe

    def test_beside_running_copies_installing_and_uninstalling_silently_complete_or_change_nothing(self):
        installer, uninstaller, install_dir, installed_exe = self.install_an_older_program()
        # Two copies of the installed clock, and one started elsewhere (as from the zip), which is
        # not in the way.
        installed_copies = [self.start_copy(install_dir, installed_exe) for _ in range(2)]
        elsewhere = self.start_copy(windows_path(os.path.dirname(EXE)), windows_path(EXE))
        before = self.everything(install_dir)
        attempts = [("setup.exe /S", lambda: run_windows_program(installer, "/S")),
                    ("uninstall.exe /S _?=", lambda: run_windows_program(unix_path(uninstaller), "/S", "_?=" + install_dir)),
                    ("uninstall.exe /S", lambda: self.uninstall_silently_as_the_entry_says(uninstaller))]
        for held_by in (2, 1):
            for name, attempt in attempts:
                with self.subTest(name, copies=held_by):
                    code = attempt()
                    if code is not None:
                        self.assertEqual(code, 2, "it failed and says so")
                    self.assertEqual(self.everything(install_dir), before, "%s changed the installation" % name)
            self.end_copy(installed_copies.pop())

        # With the installed copies closed, both complete; the copy from elsewhere runs on.
        self.assertEqual(run_windows_program(installer, "/S"), 0)
        with open(unix_path(installed_exe), "rb") as installed, open(EXE, "rb") as built_exe:
            self.assertTrue(installed.read() == built_exe.read(), "the installed program is replaced")
        self.uninstall_silently_as_the_entry_says(uninstaller)
        self.assertFalse(os.path.exists(unix_path(install_dir)), "left: %s" % (self.everything(install_dir),))
        self.assertEqual((self.shortcuts(), self.uninstall_entries()), ([], {}))
        self.assertTrue(self.driver.windows(CAPTION), "the copy from elsewhere runs on")
        self.end_copy(elsewhere)

    def nsis_window(self, pid):
        """The installer's or uninstaller's own window (a dialog with its Next button, id 1)."""
        found = wait_for(lambda: [b for b in self.driver.boxes(pid) if b.visible and any(
            c.id == 1 and c.cls.lower() == "button" for c in self.driver.controls(b.hwnd))], 20)
        self.assertTrue(found, "no installer window")
        return found[0]

    def press(self, hwnd, control_id):
        button = wait_for(lambda: next((c for c in self.driver.controls(hwnd) if c.id == control_id and c.visible
                                        and c.enabled and c.cls.lower() == "button"), None), 20)
        self.assertIsNotNone(button, "no button %d" % control_id)
        self.driver.post_click(button.hwnd)

    def held_box(self, pid, not_this=None):
        """The box asking to close the running clock: its window and text."""
        def box():
            for candidate in self.driver.boxes(pid):
                controls = self.driver.controls(candidate.hwnd)
                if candidate.visible and candidate.hwnd != not_this and {IDRETRY, IDCANCEL} <= {c.id for c in controls}:
                    return candidate.hwnd, next((c.text for c in controls if c.cls.lower() == "static" and c.text), "")
            return None
        found = wait_for(box, 20)
        self.assertTrue(found, "no box asks to close the clock")
        return found

    def test_beside_a_running_copy_the_boxes_ask_to_close_it_retry_or_cancel(self):
        installer, uninstaller, install_dir, installed_exe = self.install_an_older_program()
        copy = self.start_copy(install_dir, installed_exe)
        before = self.everything(install_dir)

        # Uninstalling: asked, retried while the clock still runs, cancelled: nothing changes.
        pid = self.driver.start(1, install_dir, '"%s" _?=%s' % (uninstaller, install_dir))
        window = self.nsis_window(pid)
        self.press(window.hwnd, 1)
        box, text = self.held_box(pid)
        self.assertEqual(text.split("\r\n")[:3], [HELD, install_dir, ""], "names the folder")
        self.assertIn("нельзя удалить", text)
        self.press(box, IDRETRY)
        box, _ = self.held_box(pid, not_this=box)
        self.press(box, IDCANCEL)
        self.press(window.hwnd, IDCANCEL)  # on the page that says it stopped, only Cancel is left
        self.assertEqual(self.driver.wait(pid, 20000), 2)
        self.assertEqual(self.everything(install_dir), before, "a cancelled uninstallation changed the installation")

        # Installing: asked, retried once the clock is closed: it completes.
        pid = self.driver.start(1, windows_path(os.path.dirname(installer)), '"%s"' % windows_path(installer))
        window = self.nsis_window(pid)
        self.press(window.hwnd, 1)
        box, text = self.held_box(pid)
        self.assertEqual(text.split("\r\n")[:3], [HELD, install_dir, ""], "names the folder")
        self.assertIn("нельзя заменить", text)
        self.assertEqual(self.everything(install_dir), before, "changed while the box asks")
        self.end_copy(copy)
        self.press(box, IDRETRY)
        with open(EXE, "rb") as built_exe:
            new = hashlib.sha256(built_exe.read()).hexdigest()
        self.assertTrue(wait_for(lambda: file_tree(unix_path(install_dir)).get("trelkin.exe") == new, 20),
                        "the installed program is not replaced")
        self.press(window.hwnd, 1)
        self.assertEqual(self.driver.wait(pid, 20000), 0)
        self.uninstall_silently_as_the_entry_says(uninstaller)
        self.assertEqual(self.uninstall_entries(), {})

    def test_program_file_is_one_exe_of_its_architecture_with_its_icon_version_and_manifest(self):
        with open(EXE, "rb") as exe:
            head = exe.read(4096)
        pe = int.from_bytes(head[0x3C:0x40], "little")
        self.assertEqual(head[pe:pe + 4], b"PE\0\0")
        self.assertEqual(int.from_bytes(head[pe + 4:pe + 6], "little"), MACHINES[ARCHITECTURE][0], ARCHITECTURE)
        self.assertEqual(int.from_bytes(head[pe + 24 + 68:pe + 24 + 70], "little"), 2, "a window program (GUI subsystem)")
        dlls = sorted({dll.upper() for dll, _ in PortableExecutable(EXE).imports()})
        # Statically linked: nothing but what every Windows has.
        self.assertEqual(dlls, ["ADVAPI32.DLL", "GDI32.DLL", "KERNEL32.DLL", "MSACM32.DLL", "MSVCRT.DLL", "OLE32.DLL", "USER32.DLL", "WINMM.DLL"])
        lines = self.driver.ask("resources", windows_path(EXE))
        self.assertIn("icon MAINICON 16 16", lines)
        versions = dict(line.split(" ", 2)[1:] for line in lines if line.startswith("version "))
        self.assertEqual((versions.get("ProductName"), versions.get("ProductVersion")), (NAME, "1.1"))
        manifest = unescape(next((line[9:] for line in lines if line.startswith("manifest ")), ""))
        self.assertRegex(manifest, r"<dpiAware[^>]*>\s*true", "declared DPI-aware")
        self.assertIn('level="asInvoker"', manifest)

    def test_zip_holds_the_program_and_its_licence(self):
        archive = built("TRELKIN_ZIP", "*.zip")
        with zipfile.ZipFile(archive) as opened, open(EXE, "rb") as built_exe, open(LICENSE, "rb") as licence:
            self.assertEqual(opened.namelist(), ["trelkin.exe", "LICENSE"])
            self.assertTrue(opened.read("trelkin.exe") == built_exe.read(), "the zipped program is the one built")
            self.assertEqual(opened.read("LICENSE"), licence.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
