"""The Windows installer under wine: installed silently for the current user, the Start-menu
shortcut, the uninstall entry and the installed program checked (it starts and ends with 0), then
uninstalled silently until nothing of it is left; the program file itself (x86-64, statically
linked, its icon, version and manifest); and the zip holding the program alone.

Run inside a wine session (tests/windows_exe/wine_session.py); started outside one, it starts its own.
TRELKIN_INSTALLER, TRELKIN_ZIP, TRELKIN_EXE and TRELKIN_UI_DRIVER name what it checks (by default
found in build-windows)."""

import glob
import os
import subprocess
import sys
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

if "TRELKIN_WINE_SESSION" not in os.environ and __name__ == "__main__":
    # A session of its own, in a prefix of its own.
    prefix = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build-windows", "wineprefix-installer")
    os.execv(sys.executable, [sys.executable, os.path.join(HERE, "wine_session.py"), "--prefix", prefix, "--",
                              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

from driver import Driver, unescape  # noqa: E402
from harness import wait_for  # noqa: E402
from ui_test import CAPTION, DRIVER, EXE, windows_path  # noqa: E402
from wine_session import SOURCE_DIR  # noqa: E402

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
NAME = "Трелькин"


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
            for name in ("DisplayName", "UninstallString", "DisplayVersion", "DisplayIcon", "Publisher"):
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
        self.assertNotIn("\\Program Files", install_dir, "installed for the current user")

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

    def test_program_file_is_one_x86_64_exe_with_its_icon_version_and_manifest(self):
        with open(EXE, "rb") as exe:
            head = exe.read(4096)
        pe = int.from_bytes(head[0x3C:0x40], "little")
        self.assertEqual(head[pe:pe + 4], b"PE\0\0")
        self.assertEqual(int.from_bytes(head[pe + 4:pe + 6], "little"), 0x8664, "x86-64")
        self.assertEqual(int.from_bytes(head[pe + 24 + 68:pe + 24 + 70], "little"), 2, "a window program (GUI subsystem)")
        imports = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE], capture_output=True, text=True).stdout
        dlls = sorted(line.split(":", 1)[1].strip().upper() for line in imports.splitlines() if "DLL Name:" in line)
        # Statically linked: nothing but what every Windows has.
        self.assertEqual(dlls, ["GDI32.DLL", "KERNEL32.DLL", "MSACM32.DLL", "MSVCRT.DLL", "USER32.DLL", "WINMM.DLL"])
        lines = self.driver.ask("resources", windows_path(EXE))
        self.assertIn("icon MAINICON 16 16", lines)
        versions = dict(line.split(" ", 2)[1:] for line in lines if line.startswith("version "))
        self.assertEqual((versions.get("ProductName"), versions.get("ProductVersion")), (NAME, "1.1"))
        manifest = unescape(next((line[9:] for line in lines if line.startswith("manifest ")), ""))
        self.assertRegex(manifest, r"<dpiAware[^>]*>\s*true", "declared DPI-aware")
        self.assertIn('level="asInvoker"', manifest)

    def test_zip_holds_the_program_alone(self):
        archive = built("TRELKIN_ZIP", "*.zip")
        with zipfile.ZipFile(archive) as opened, open(EXE, "rb") as built_exe:
            self.assertEqual(opened.namelist(), ["trelkin.exe"])
            self.assertTrue(opened.read("trelkin.exe") == built_exe.read(), "the zipped program is the one built")


if __name__ == "__main__":
    unittest.main(verbosity=2)
