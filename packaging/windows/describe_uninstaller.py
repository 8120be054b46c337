"""Gives the uninstaller a version resource of its own. NSIS writes the installer's one (its
VIAddVersionKey texts) into uninstall.exe too; run by !uninstfinalize, this rewrites the strings
named on the command line in the uninstaller's version resource, in place.

    python3 describe_uninstaller.py UNINSTALLER.exe KEY=TEXT...

The resource is rebuilt and written over the old one; it must not grow past the room the old one
had (a shorter or equal text always fits). NSIS checks its file's CRC-32 from the second 512-byte
block on, the resources included, so the CRC is written anew."""

import struct
import sys
import zlib

RT_VERSION = 16


def pe_sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directories = pe + 24 + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(count)]
    return resource_rva, sections  # (virtual size, rva, raw size, raw offset)


def file_offset(sections, rva):
    for size, start, raw_size, raw in sections:
        if start <= rva < start + max(size, raw_size):
            return raw + rva - start
    raise ValueError("RVA %x in no section" % rva)


def version_entries(data):
    """The file offsets of the data entries of every RT_VERSION resource."""
    resource_rva, sections = pe_sections(data)
    root = file_offset(sections, resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
            yield name, target

    found = []
    for name, target in entries(root):
        if name == RT_VERSION and target & 0x80000000:
            for _, language_dir in entries(root + (target & 0x7FFFFFFF)):
                for _, leaf in entries(root + (language_dir & 0x7FFFFFFF)):
                    found.append(root + leaf)
    return sections, found


def align(value):
    return (value + 3) & ~3


def parse_block(data, offset):
    """One VS_VERSIONINFO node: [key, type, value bytes, children]."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = align(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[position:position + value_bytes]
    position = align(position + value_bytes)
    children = []
    while position < end:
        child = parse_block(data, position)
        children.append(child)
        position = align(position + struct.unpack_from("<H", data, position)[0])
    return [key, kind, value, children]


def build_block(block):
    key, kind, value, children = block
    head = (key + "\0").encode("utf-16-le")
    body = bytearray(struct.pack("<HHH", 0, len(value) // 2 if kind == 1 else len(value), kind) + head)
    body += b"\0" * (align(len(body)) - len(body))
    body += value
    for child in children:
        body += b"\0" * (align(len(body)) - len(body))
        body += build_block(child)
    struct.pack_into("<H", body, 0, len(body))
    return bytes(body)


def set_strings(block, texts):
    key, kind, value, children = block
    if key in texts and kind == 1 and not children:
        block[2] = (texts[key] + "\0").encode("utf-16-le")
    for child in children:
        set_strings(child, texts)


NSIS_SIGNATURE = struct.pack("<I", 0xDEADBEEF) + b"NullsoftInst"
NSIS_NO_CRC = 4


def rewrite_nsis_crc(data):
    """The CRC after the data that follows NSIS's first header (which starts a 512-byte block)."""
    for start in range(0, len(data), 512):
        if data[start + 4:start + 20] == NSIS_SIGNATURE:
            flags = struct.unpack_from("<I", data, start)[0]
            if flags & NSIS_NO_CRC:
                return
            end = start + struct.unpack_from("<I", data, start + 24)[0] - 4
            struct.pack_into("<I", data, end, zlib.crc32(bytes(data[512:end])))
            return
    raise SystemExit("no NSIS header found")


def main():
    path, pairs = sys.argv[1], sys.argv[2:]
    texts = dict(pair.split("=", 1) for pair in pairs)
    with open(path, "rb") as opened:
        data = bytearray(opened.read())
    sections, leaves = version_entries(data)
    if not leaves:
        raise SystemExit("%s has no version resource" % path)
    for leaf in leaves:
        rva, size = struct.unpack_from("<II", data, leaf)
        start = file_offset(sections, rva)
        block = parse_block(data, start)
        set_strings(block, texts)
        rebuilt = build_block(block)
        if len(rebuilt) > size:
            raise SystemExit("the new version resource of %s is %d bytes, the old had %d" % (path, len(rebuilt), size))
        data[start:start + size] = rebuilt + b"\0" * (size - len(rebuilt))
        struct.pack_into("<I", data, leaf + 4, len(rebuilt))
    rewrite_nsis_crc(data)
    with open(path, "wb") as opened:
        opened.write(data)


if __name__ == "__main__":
    main()
