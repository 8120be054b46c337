"""trelkin.exe and its installer as files, read as Windows' loader reads them (no wine needed): the
icon at each size Windows shows it, every pixel of the 16x16 image a square block; the imports,
each one Windows 7 SP1 has (packaging/windows/win7-imports.txt); the header and manifest that let
Windows 7 SP1 to 11 start it.

TRELKIN_EXE and TRELKIN_INSTALLER name the programs (by default found in build-windows),
TRELKIN_WINDOWS_ARCH their architecture: x64 (the default) or x86."""

import glob
import os
import struct
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "resources"))

from make_icons import read_xpm  # noqa: E402

ICON_SIZES = [16, 24, 32, 48, 64, 256]
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
# The compatibility ids of the manifest: Windows 7, 8, 8.1 and 10 (and 11, which uses the same).
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


def built(variable, pattern):
    if os.environ.get(variable):
        return os.environ[variable]
    found = sorted(glob.glob(os.path.join(SOURCE_DIR, "build-windows", pattern)))
    if not found:
        raise RuntimeError("%s not set and nothing matches build-windows/%s" % (variable, pattern))
    return found[0]


ARCHITECTURE = os.environ.get("TRELKIN_WINDOWS_ARCH", "x64")
# Each architecture's header: the machine, the optional header's magic (PE32+ or PE32), and the
# name its manifest gives it.
MACHINES = {"x64": (0x8664, 0x20B, "amd64"), "x86": (0x14C, 0x10B, "x86")}


class PortableExecutable:
    """The parts of a PE file (PE32+ or PE32) that the tests read: header fields, imports,
    resources."""

    def __init__(self, path):
        with open(path, "rb") as opened:
            self.data = opened.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        assert self.data[pe:pe + 4] == b"PE\0\0", path
        self.machine, sections, optional_size = struct.unpack_from("<HH12xH", self.data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", self.data, optional)[0]
        assert self.magic in (0x10B, 0x20B), "%s is neither PE32 nor PE32+" % path
        # PE32+ has 8-byte image base and stack sizes, and 8-byte import thunks.
        self.wide = self.magic == 0x20B
        self.os_version = struct.unpack_from("<HH", self.data, optional + 40)
        self.subsystem_version = struct.unpack_from("<HH", self.data, optional + 48)
        directories = optional + (112 if self.wide else 96)
        count = struct.unpack_from("<I", self.data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", self.data, table + 40 * i) for i in range(sections)]

    def offset(self, rva):
        for size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError("RVA %#x is in no section" % rva)

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """{(dll in lower case, function name or "#ordinal")}, the delay-loaded ones included."""
        found = set()
        # Each table's entry size, where it names the DLL, and where its lists of functions are: the
        # lookup table first, the address table when there is none.
        for directory, size, name, tables in ((1, 20, 12, (0, 16)), (13, 32, 4, (16, 12))):
            if directory >= len(self.directories) or not self.directories[directory][0]:
                continue
            entry = self.offset(self.directories[directory][0])
            while any(self.data[entry:entry + size]):
                dll = self.string(struct.unpack_from("<I", self.data, entry + name)[0]).lower()
                thunks = self.offset(next(rva for rva in (struct.unpack_from("<I", self.data, entry + table)[0]
                                                          for table in tables) if rva))
                thunk_size = 8 if self.wide else 4
                while True:
                    thunk = struct.unpack_from("<Q" if self.wide else "<I", self.data, thunks)[0]
                    if not thunk:
                        break
                    by_ordinal = thunk >> (8 * thunk_size - 1)
                    found.add((dll, "#%d" % (thunk & 0xFFFF) if by_ordinal else self.string((thunk & 0x7FFFFFFF) + 2)))
                    thunks += thunk_size
                entry += size
        return found

    def resources(self):
        """{(type, name, language): bytes}, a name being a number or a string."""
        base = self.offset(self.directories[2][0])
        found = {}

        def walk(offset, path):
            named, numbered = struct.unpack_from("<12xHH", self.data, base + offset)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                if key & 0x80000000:
                    length = struct.unpack_from("<H", self.data, base + (key & 0x7FFFFFFF))[0]
                    start = base + (key & 0x7FFFFFFF) + 2
                    key = self.data[start:start + 2 * length].decode("utf-16-le")
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + (key,))
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    found[path + (key,)] = self.data[self.offset(rva):self.offset(rva) + size]
        walk(0, ())
        return found

    def icon_group(self, name):
        """The images of an icon group: [(width, height, image bytes)]."""
        resources = self.resources()
        group = next(data for (kind, group_name, _), data in resources.items() if kind == RT_GROUP_ICON and group_name == name)
        icons = {icon_name: data for (kind, icon_name, _), data in resources.items() if kind == RT_ICON}
        count = struct.unpack_from("<H", group, 4)[0]
        images = []
        for i in range(count):
            width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            images.append((width or 256, height or 256, icons[icon_id]))
        return images


def png_pixels(data):
    """The pixels of an 8-bit RGB or RGBA PNG, rows of (r, g, b) tuples."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, idat = 8, b""
    while position < len(data):
        length, kind = struct.unpack_from(">I4s", data, position)
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    channels = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up, corner = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                nearest = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up), (abs(estimate - corner), 2, corner))[2]
                line[x] = (line[x] + nearest) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return rows


def dib_pixels(data):
    """The pixels of an icon's bitmap (8 or 32 bits a pixel, with its AND mask), rows of (r, g, b)
    tuples, None where the pixel is transparent."""
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data)
    height //= 2  # the colour bits and the mask
    colours = 0 if bits == 32 else (struct.unpack_from("<I", data, 32)[0] or 1 << bits)
    palette = [tuple(data[40 + 4 * i:43 + 4 * i][::-1]) for i in range(colours)]
    pixels = 40 + 4 * colours
    stride, mask_stride = (width * bits + 31) // 32 * 4, (width + 31) // 32 * 4
    mask = pixels + stride * height
    rows = []
    for y in reversed(range(height)):  # bottom-up
        row = []
        for x in range(width):
            if data[mask + y * mask_stride + x // 8] & (0x80 >> (x % 8)):
                row.append(None)
            elif bits == 8:
                row.append(palette[data[pixels + y * stride + x]])
            else:
                row.append(tuple(data[pixels + y * stride + 4 * x:pixels + y * stride + 4 * x + 3][::-1]))
        rows.append(row)
    return rows


def pixels(image):
    return png_pixels(image) if image.startswith(b"\x89PNG") else dib_pixels(image)


def import_allow_list(architecture):
    """The list's entries for one architecture: {(dll, function)}."""
    with open(os.path.join(SOURCE_DIR, "packaging", "windows", "win7-imports.txt"), encoding="utf-8") as opened:
        entries = [line.split() for line in opened if line.strip() and not line.startswith("#")]
    for entry in entries:
        assert len(entry) == 3 and set(entry[2].split(",")) <= set(MACHINES), \
            "not a DLL, a function and its architectures: %s" % entry
    return {(dll.lower(), function) for dll, function, architectures in entries if architecture in architectures.split(",")}


PROGRAMS = (("trelkin.exe", "TRELKIN_EXE", "trelkin.exe", "MAINICON"),
            ("the installer", "TRELKIN_INSTALLER", "*setup*.exe", 103))  # NSIS's own icon id


class Programs(unittest.TestCase):
    def test_icons_hold_every_size_each_pixel_a_square_block(self):
        image = read_xpm(os.path.join(SOURCE_DIR, "resources", "MAINICON.xpm"))
        for program, variable, pattern, group in PROGRAMS:
            images = PortableExecutable(built(variable, pattern)).icon_group(group)
            with self.subTest(program):
                self.assertEqual(sorted((width, height) for width, height, _ in images),
                                 [(size, size) for size in ICON_SIZES])
            for width, _, data in images:
                with self.subTest(program, size=width):
                    drawn = pixels(data)
                    if width % 16 == 0:
                        # The 16x16 image with each pixel a block of width/16 by width/16: the
                        # 32-pixel image is the 16-pixel one doubled.
                        expected = [[image[y * 16 // width][x * 16 // width] for x in range(width)] for y in range(width)]
                    else:
                        # No whole multiple: the 16x16 image itself amid a transparent margin.
                        margin = (width - 16) // 2
                        expected = [[image[y - margin][x - margin] if margin <= x < margin + 16 and margin <= y < margin + 16
                                     else None for x in range(width)] for y in range(width)]
                    self.assertEqual(drawn, expected)

    def test_built_for_its_architecture(self):
        machine, magic, manifest_name = MACHINES[ARCHITECTURE]
        for program, variable, pattern, _ in PROGRAMS:
            with self.subTest(program):
                exe = PortableExecutable(built(variable, pattern))
                self.assertEqual((hex(exe.machine), hex(exe.magic)), (hex(machine), hex(magic)))
        manifest = next(data for (kind, _, _), data in PortableExecutable(built("TRELKIN_EXE", "trelkin.exe")).resources().items()
                        if kind == RT_MANIFEST).decode("utf-8")
        self.assertIn('processorArchitecture="%s"' % manifest_name, manifest)

    def test_imports_are_all_in_windows_7_sp1(self):
        allowed = import_allow_list(ARCHITECTURE)
        for program, variable, pattern, _ in PROGRAMS:
            with self.subTest(program):
                imports = PortableExecutable(built(variable, pattern)).imports()
                self.assertIn(("kernel32.dll", "CreateFileW"), imports, "the imports are read")
                self.assertEqual(sorted(imports - allowed), [], "imported, but not in packaging/windows/win7-imports.txt")

    def test_header_and_manifest_let_windows_7_sp1_to_11_start_it(self):
        for program, variable, pattern, _ in PROGRAMS:
            with self.subTest(program):
                exe = PortableExecutable(built(variable, pattern))
                # Windows starts no program that asks for a newer system than itself (7 is 6.1).
                self.assertLessEqual(exe.subsystem_version, (6, 1))
                self.assertLessEqual(exe.os_version, (6, 1))
                manifest = next(data for (kind, _, _), data in exe.resources().items() if kind == RT_MANIFEST).decode("utf-8")
                supported = {part.split('"')[0].lower() for part in manifest.split('supportedOS Id="')[1:]}
                self.assertEqual(supported, SUPPORTED_OS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
