#!/bin/sh
# Runs a command where 32-bit x86 programs (the 32-bit wine) run: directly where this machine runs
# them itself, else inside a user and mount namespace of its own in which qemu-i386 is registered
# with binfmt_misc, which changes nothing outside it. The F flag has the kernel open the emulator
# at once, so it runs whatever root the programs see. TRELKIN_EMULATE_X86=1 takes the emulation
# even where it is not needed, to measure it.
set -eu
here=$(dirname "$0")
if [ "${TRELKIN_EMULATE_X86:-0}" != 1 ] && python3 "$here/x86_probe.py"; then
    exec "$@"
fi
exec unshare --user --map-root-user --mount sh -c '
    set -eu
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    # An i386 ELF executable or shared object (e_machine 3, e_type 2 or 3).
    printf "%s" ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$(command -v qemu-i386):F" \
        >/proc/sys/fs/binfmt_misc/register
    python3 "$0/x86_probe.py" || { echo "qemu-i386 registered, but 32-bit programs still do not run" >&2; exit 1; }
    exec "$@"' "$here" "$@"
