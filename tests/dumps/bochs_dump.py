#!/usr/bin/env python3
"""The Bochs recipe of docs/memory-dumps.md (and of the manual page), run as written.

Bochs starts headless with the guide's bochsrc (taken from the guide itself)
on a terminal of its own, boots a floppy whose boot sector only waits (sti;
hlt; jmp), and is stopped with Ctrl-C once the BIOS has booted it. At the
debugger's prompt, "info ivt" lists the vector table as Bochs sees it, and
"writemem" dumps the memory; vextool, with the dump as its machine, must list
every vector as Bochs does, and mark IRET exactly where Bochs says "dummy
iret".

Usage: bochs_dump.py GUIDE MANUAL_PAGE VEXTOOL. Exit code 77 (skipped) when Bochs or its
terminal display is not installed (Debian: apt-get install bochs bochs-term).
"""
# SPDX-License-Identifier: MIT
import os
import re
import shutil
import sys
import tempfile
import time

from vextest import SKIPPED
from vextest.support import listing_vectors, run_host
from vextest.terminal import Terminal

SESSION_DEADLINE = 60.0
FLOPPY_BYTES = 1474560
# sti; hlt; jmp back to the hlt: the machine idles with the BIOS's table in place.
BOOT_CODE = bytes([0xFB, 0xF4, 0xEB, 0xFD])


def start_bochs(bochs, config, work):
    """Bochs on a terminal of its own: the guest's screen and the debugger share it."""
    environment = {"PATH": "/usr/bin:/bin", "HOME": work, "TERM": "xterm"}
    return Terminal("Bochs", [bochs, "-q", "-f", config], environment, work, SESSION_DEADLINE)


def command(session, line, until=rb"<bochs:\d+> $"):
    """Types a debugger command; returns what it printed up to the next prompt."""
    start = len(session.screen)
    session.type(line + b"\r")
    session.wait_shown("prompt after " + line.decode(), until, start)
    return session.screen[start:]


def guide_bochsrc(guide, manual):
    """The bochsrc block of the guide (the indented lines from "megs:"), which
    the manual page must show as well."""
    with open(guide) as f:
        block = re.search(r"\n((    megs: .*\n)(    \S.*\n)+)", f.read())
    assert block, "no bochsrc in " + guide
    bochsrc = "".join(line[4:] + "\n" for line in block.group(1).splitlines())
    with open(manual) as f:
        shown = re.search(r"\.nf\n(megs: .*?\n)\.fi\n", f.read(), re.S)
    assert shown and shown.group(1).replace("\\-", "-") == bochsrc, "the manual page shows another bochsrc"
    return bochsrc


def bochs_vectors(printed):
    """{number: (segment, offset, dummy iret)} from "info ivt"."""
    table = {}
    for m in re.finditer(rb"INT# ([0-9a-f]{2}) > ([0-9A-F]{4}):([0-9A-F]{4}) \(0x[0-9a-f]+\)([^\r\n]*)", printed):
        table[int(m.group(1), 16)] = (int(m.group(2), 16), int(m.group(3), 16), b"dummy iret" in m.group(4))
    return table


def main():
    guide, manual, program = (os.path.abspath(a) for a in sys.argv[1:4])
    bochs = shutil.which("bochs")
    if bochs is None:
        print("SKIPPED: Bochs is not installed (Debian: apt-get install bochs bochs-term)")
        return SKIPPED
    work = tempfile.mkdtemp(prefix="vextool-bochs-")
    try:
        floppy = os.path.join(work, "dos.img")
        sector = bytearray(512)
        sector[:len(BOOT_CODE)] = BOOT_CODE
        sector[510:512] = b"\x55\xAA"
        with open(floppy, "wb") as f:
            f.write(bytes(sector) + bytes(FLOPPY_BYTES - 512))
        config = os.path.join(work, "bochsrc")
        with open(config, "w") as f:
            f.write(guide_bochsrc(guide, manual).replace("/abs/path/dos.img", floppy))
        dump = os.path.join(work, "pc.img")

        session = start_bochs(bochs, config, work)
        try:
            try:
                session.wait_shown("debugger prompt", rb"<bochs:1> $")
            except RuntimeError:
                if b"display library 'term' not available" in session.screen:
                    print("SKIPPED: Bochs's terminal display is not installed (Debian: apt-get install bochs-term)")
                    return SKIPPED
                raise
            # "c", and Ctrl-C as typed in Bochs's terminal, until the guest is
            # stopped in the boot sector (the term display shows nothing to
            # wait for while the debugger has the terminal).
            while True:
                start = len(session.screen)
                session.type(b"c\r")
                session.wait_shown("run after c", rb"c\r\n", start)
                time.sleep(0.5)
                session.type(b"\x03")  # alone: an empty line would repeat "c"
                session.wait_shown("prompt after Ctrl-C", rb"<bochs:\d+> $", start)
                if b"0000:7c0" in session.screen[start:]:
                    break
            ivt = bochs_vectors(command(session, b"info ivt"))
            command(session, b'writemem "%s" 0 0x110000' % dump.encode())
            session.type(b"q\r")
            session.wait_end()
        finally:
            session.close()

        assert sorted(ivt) == list(range(256)), "info ivt listed %d vectors" % len(ivt)
        assert os.path.getsize(dump) == 0x110000, os.path.getsize(dump)
        run = run_host(program, ["mem", "con"], work, dump)
        assert run.returncode == 0, run
        ours = {n: (segment, offset, "IRET" in markers)
                for n, (segment, offset, markers) in listing_vectors(run.stdout).items()}
        differ = ["INT %02Xh: Bochs %04X:%04X%s, vextool %04X:%04X%s" % (
            (n,) + ivt[n][:2] + (" IRET" if ivt[n][2] else "",) + ours[n][:2] + (" IRET" if ours[n][2] else "",))
            for n in range(256) if ivt[n] != ours[n]]
        assert not differ, "vextool lists otherwise than Bochs's info ivt:\n" + "\n".join(differ)
        irets = sum(1 for v in ivt.values() if v[2])
        assert irets >= 8 and ivt[0x08][0] == 0xF000, "not a BIOS's table: %r" % ivt
        print("Bochs's table: INT 08h = %04X:%04X, INT 10h = %04X:%04X, %d vectors at a dummy IRET" % (
            ivt[0x08][:2] + ivt[0x10][:2] + (irets,)))
        print("PASSED: vextool lists the writemem dump as Bochs's info ivt does, IRET marks included")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
