"""The installed program: what `cmake --install` lays out under a prefix, checked by Debian's own
validators; the Debian package CPack makes from the same rules, checked by lintian, its licence and
changelog read as Debian reads them, resolved by apt against a machine with nothing installed; and
the packaged program, unpacked into a scratch root, started under Xvfb. A cross-build's package is
checked the same way, for its own architecture (TRELKIN_LIBRARY_ARCHITECTURE, the build's
multiarch triplet), its program started through TRELKIN_EMULATOR (qemu-user)."""

import configparser
import gzip
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from common import APP_ID, wait_for
from display import VirtualDisplay

BUILD = os.environ["TRELKIN_BUILD_DIR"]
SOURCE = os.environ["TRELKIN_SOURCE_DIR"]
EMULATOR = shlex.split(os.environ.get("TRELKIN_EMULATOR", ""))
# An emulated program takes some seconds more to show its window.
WINDOW_SECONDS = 60 if EMULATOR else 15
SIZES = (16, 32, 48, 64, 128, 256)
INSTALLED = sorted(
    ["bin/trelkin", "share/applications/%s.desktop" % APP_ID, "share/metainfo/%s.metainfo.xml" % APP_ID,
     "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
     "share/man/man1/trelkin.1.gz", "share/man/ru/man1/trelkin.1.gz",
     "share/doc/trelkin/copyright", "share/doc/trelkin/changelog.gz"]
    + ["share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID) for size in SIZES])


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **options)


def rgb(*convert_arguments, image=None):
    """The pixels of an image (a file, or PNG bytes) as 8-bit RGB bytes, by ImageMagick."""
    source = ["png:-"] if image is not None else []
    return subprocess.run(["convert", *source, *convert_arguments, "-alpha", "off", "-depth", "8", "rgb:-"],
                          input=image, capture_output=True, check=True).stdout


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str  # keys are case-sensitive
    entry.read(path, encoding="utf-8")
    return entry["Desktop Entry"]


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="trelkin-prefix-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_every_file_is_in_its_standard_place_and_nothing_else_is_installed(self):
        found = sorted(os.path.relpath(os.path.join(top, name), self.prefix)
                       for top, _, names in os.walk(self.prefix) for name in names)
        self.assertEqual(found, INSTALLED)
        self.assertTrue(os.access(self.path("bin/trelkin"), os.X_OK))

    def test_validators_pass(self):
        for command in (["desktop-file-validate", self.path("share/applications/%s.desktop" % APP_ID)],
                        ["appstreamcli", "validate", "--no-net", self.path("share/metainfo/%s.metainfo.xml" % APP_ID)],
                        ["appstreamcli", "validate-tree", "--no-net", self.prefix]):
            with self.subTest(command[0] + " " + command[1]):
                done = run(command)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertNotRegex(done.stdout + done.stderr, r"(?m)^\s*[EW]: ")

    def test_desktop_entry_starts_the_installed_program_with_its_icon(self):
        entry = desktop_entry(self.path("share/applications/%s.desktop" % APP_ID))
        expected = {"Type": "Application", "Name": "Трелькин", "Name[en]": "Trelkin", "Exec": "trelkin",
                    "Icon": APP_ID, "Categories": "Utility;Clock;", "StartupWMClass": "trelkin"}
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(entry.get(key), value)
        for key in ("Comment", "Keywords"):
            with self.subTest(key):
                self.assertTrue(entry.get(key))
        # Several copies may run at once: nothing may ask the desktop to raise a running one instead.
        for key in ("DBusActivatable", "SingleMainWindow", "X-GNOME-SingleWindow"):
            with self.subTest(key):
                self.assertNotIn(key, entry)
        self.assertTrue(os.path.exists(self.path("bin/" + entry["Exec"])))

    def test_icons_are_the_program_image_drawn_at_each_size(self):
        xpm = os.path.join(SOURCE, "resources", "MAINICON.xpm")
        svg = self.path("share/icons/hicolor/scalable/apps/%s.svg" % APP_ID)
        for size in SIZES:
            with self.subTest(size=size):
                png = self.path("share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
                self.assertEqual(run(["identify", "-format", "%wx%h", png]).stdout, "%dx%d" % (size, size))
                # Every pixel of the image a square block: outlines one pixel per 16 of size, no blur.
                self.assertEqual(rgb(png), rgb(xpm, "-filter", "point", "-resize", "%dx%d" % (size, size)))
                rendered = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), svg],
                                          capture_output=True, check=True).stdout
                self.assertEqual(rgb(image=rendered), rgb(png))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="trelkin-deb-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.dir, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        cls.architecture = run(["dpkg-architecture", "-t", os.environ["TRELKIN_LIBRARY_ARCHITECTURE"],
                                "-qDEB_HOST_ARCH"]).stdout.strip()
        cls.deb = os.path.join(cls.dir, "trelkin_1.1_%s.deb" % cls.architecture)
        assert glob.glob(os.path.join(cls.dir, "*.deb")) == [cls.deb], os.listdir(cls.dir)
        cls.root = os.path.join(cls.dir, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_package_and_program_are_for_the_architecture_built_for(self):
        self.assertEqual(self.field("Architecture"), self.architecture)
        machine = {"amd64": "x86-64", "arm64": "ARM aarch64"}[self.architecture]
        self.assertIn(machine, run(["file", "-b", os.path.join(self.root, "usr/bin/trelkin")]).stdout)

    def test_package_holds_what_the_install_rules_lay_out_under_usr(self):
        contents = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True).stdout
        files = sorted(line.split()[-1][len("./usr/"):] for line in contents.splitlines() if not line.startswith("d"))
        self.assertEqual(files, INSTALLED)

    def test_lintian_reports_nothing(self):
        done = run(["lintian", "--fail-on", "error,warning", self.deb])
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)

    def test_copyright_file_holds_the_licence_of_the_sources(self):
        with open(os.path.join(self.root, "usr/share/doc/trelkin/copyright"), encoding="utf-8") as opened:
            paragraphs = [paragraph for paragraph in opened.read().split("\n\n") if paragraph.strip()]
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as opened:
            title, notice, text = opened.read().split("\n\n", 2)
        self.assertEqual(title, "MIT License")

        def fields(paragraph):
            """A paragraph's fields, each continuation line unfolded, a lone "." an empty line."""
            found, name = {}, None
            for line in paragraph.splitlines():
                if line.startswith(" "):
                    found[name] += "\n" + ("" if line == " ." else line[1:])
                else:
                    name, _, value = line.partition(":")
                    found[name] = value.strip()
            return found
        header, files, licence = (fields(paragraph) for paragraph in paragraphs)
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(files["Files"], "*")
        self.assertEqual("Copyright (c) " + files["Copyright"], notice)
        # Expat is Debian's name of the licence SPDX (and the AppStream metadata) call MIT.
        self.assertEqual(files["License"], "Expat")
        self.assertEqual(licence["License"], "Expat\n" + text.rstrip("\n"))
        with open(os.path.join(self.root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID), encoding="utf-8") as opened:
            self.assertIn("<project_license>MIT</project_license>", opened.read())

    def test_changelog_names_the_version_of_the_package(self):
        with gzip.open(os.path.join(self.root, "usr/share/doc/trelkin/changelog.gz")) as opened:
            changelog = opened.read()
        done = subprocess.run(["dpkg-parsechangelog", "-l", "-", "-S", "Version"], input=changelog,
                              capture_output=True, check=True)
        self.assertEqual(done.stdout.decode().strip(), self.field("Version"))

    def test_declares_the_run_time_dependencies(self):
        depends = {part.split()[0] for part in self.field("Depends").split(",")}
        for package in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libsndfile1", "libasound2", "libpulse0",
                        "libasound2-plugins", "sound-theme-freedesktop", "fonts-dejavu-core", "hicolor-icon-theme"):
            with self.subTest(package):
                # A library moved to 64-bit time keeps its package's name with t64 after it, as
                # Qt's core library does from Debian 13 on; dpkg-shlibdeps names what is installed.
                self.assertTrue({package, package + "t64"} & depends, (package, sorted(depends)))
        self.assertEqual(self.field("Recommends"), "qt6-wayland")

    def test_apt_can_install_it_on_a_machine_with_nothing_installed(self):
        empty_status = os.path.join(self.dir, "status")
        open(empty_status, "w").close()
        done = run(["apt-get", "install", "--simulate", "--no-install-recommends", "-o", "Debug::NoLocking=1",
                    "-o", "Dir::State::status=" + empty_status, self.deb])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for package in ("trelkin", "libqt6widgets6", "libasound2-plugins", "sound-theme-freedesktop",
                        "fonts-dejavu-core", "hicolor-icon-theme"):
            with self.subTest(package):
                # Another architecture's packages are named with it: libqt6widgets6:arm64.
                self.assertRegex(done.stdout, r"(?m)^Inst %s(:%s)? " % (package, self.architecture))

    def test_packaged_program_starts_under_xvfb_and_ends_with_0_when_its_window_is_closed(self):
        display = VirtualDisplay()
        self.addCleanup(display.close)
        workdir = tempfile.mkdtemp(dir=self.dir)
        program = subprocess.Popen(EMULATOR + [os.path.join(self.root, "usr/bin/trelkin")], cwd=workdir, env=display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.communicate()))
        windows = lambda: display.run(["xdotool", "search", "--all", "--pid", str(program.pid), "--name", "^Трелькин 1.1$"]).split()
        # Once the window manager has framed the window, its close key reaches it.
        framed = lambda: next((w for w in windows() if "=" in display.run(["xprop", "-id", w, "_NET_FRAME_EXTENTS"])), None)
        window = wait_for(framed, WINDOW_SECONDS)
        self.assertTrue(window, "no framed window: windows %s, program %s, window manager %s" % (
            windows(), program.poll(), display.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).strip()))
        # An X11 desktop matches the window to the entry by its class.
        entry = desktop_entry(os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID))
        wm_class = display.run(["xprop", "-id", window, "WM_CLASS"]).split("=")[1]
        self.assertEqual(wm_class.split(",")[1].strip(), '"%s"' % entry["StartupWMClass"])
        # openbox at times does nothing with a close key sent the moment it has framed the window
        # (the program was found idle in its loop then, and a second key closed it): the key is
        # sent again while the window stays. A program that ignores every close still fails.
        for _ in range(3):
            display.run(["xdotool", "windowactivate", "--sync", window])
            display.run(["xdotool", "key", "alt+F4"])
            if wait_for(lambda: program.poll() is not None or not windows(), WINDOW_SECONDS / 3, interval=0.2):
                break
        self.assertEqual(program.wait(WINDOW_SECONDS), 0)
        self.assertEqual(program.communicate()[1], "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
