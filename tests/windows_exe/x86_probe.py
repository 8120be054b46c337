"""Exits 0 where this machine runs 32-bit x86 programs itself, 1 where it does not: it writes and
starts the smallest such program, an ELF that exits with 42 only when its code runs in 32-bit mode
(`inc ebx` there is a mere prefix in 64-bit mode, which would exit with 41)."""

import os
import struct
import subprocess
import sys
import tempfile

CODE = bytes.fromhex("bb29000000"  # mov ebx, 41
                     "b801000000"  # mov eax, 1 (exit)
                     "43"          # inc ebx
                     "cd80")       # int 0x80
BASE = 0x08048000
HEADERS = 52 + 32


def probe_bytes():
    header = struct.pack("<4sBBBB8xHHIIIIIHHHHHH", b"\x7fELF", 1, 1, 1, 0, 2, 3, 1, BASE + HEADERS, 52, 0, 0,
                         52, 32, 1, 0, 0, 0)
    segment = struct.pack("<8I", 1, 0, BASE, BASE, HEADERS + len(CODE), HEADERS + len(CODE), 5, 0x1000)
    return header + segment + CODE


def runs_natively():
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "probe")
        with open(path, "wb") as out:
            out.write(probe_bytes())
        os.chmod(path, 0o755)
        try:
            return subprocess.run([path], timeout=30).returncode == 42
        except OSError:  # Exec format error
            return False


if __name__ == "__main__":
    sys.exit(0 if runs_natively() else 1)
