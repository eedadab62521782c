#!/usr/bin/env python3
"""Dumps of a DOSBox session as the host program's machine.

In one DOSBox session, VEXTOOL.COM lists the live table (mem con); then
DUMPMEM.COM, our helper, is started under DOSBox's debugger. At its first
instruction the debugger dumps memory with the command docs/memory-dumps.md gives
(MEMDUMPBIN 0:0 110000, a raw image in DOSBox's working directory) and lists
the vector table with its own INTVEC, which must show the vectors vextool
lists from that dump; then the
helper runs and writes its own dump, the memory real mode can address, as
C:\\MEMDUMP.BIN. vextool, with either dump as its machine, must give the
listing that VEXTOOL.COM gave.

Usage: dosbox_dump.py --dosbox-debug DOSBOX --com VEXTOOL.COM --dumpmem DUMPMEM.COM
                      --host vextool
Exit code 77 (skipped) when DOSBox's debugger build is not installed (Debian:
apt-get install dosbox-debug).
"""
# SPDX-License-Identifier: MIT
import argparse
import os
import re
import shutil
import sys
import tempfile

from vextest import SKIPPED
from vextest.support import run_host
from vextest.terminal import Terminal

SESSION_DEADLINE = 60.0  # seconds for the whole DOSBox session
DEBUGGER_DUMP_BYTES = 0x110000
HELPER_DUMP_BYTES = 0x10FFF0
INTVEC_BYTES = 256 * len("INT 00:  F000:1060\n")  # the debugger's own listing of the table
F5 = b"\x1b[15~"  # the debugger's "run", as a terminal sends the key

CONFIG = """\
[sdl]
output=surface
[mixer]
nosound=true
[cpu]
cycles=max
[autoexec]
mount c "{drive}"
c:
VEXTOOL mem con > LIST.TXT
DEBUG DUMPMEM.COM
exit
"""


def start_dosbox(dosbox, work):
    """DOSBox's debugger build on a terminal of its own (its debugger is a
    full-screen text program)."""
    config = os.path.join(work, "session.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(drive=os.path.join(work, "c")))
    environment = {"PATH": "/usr/bin:/bin", "HOME": work, "TERM": "xterm",
                   "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
    return Terminal("DOSBox", [dosbox, "-conf", config], environment, work, SESSION_DEADLINE, size=(50, 160))


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else -1


def listing(host, image, work):
    run = run_host(host, ["mem", "con"], work, image)
    assert run.returncode == 0, (image, run.returncode, run.stdout)
    return run.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dosbox-debug", default=shutil.which("dosbox-debug"))
    parser.add_argument("--com", required=True)
    parser.add_argument("--dumpmem", required=True)
    parser.add_argument("--host", required=True)
    options = parser.parse_args()
    if not options.dosbox_debug or not os.path.exists(options.dosbox_debug):
        print("SKIPPED: DOSBox's debugger build is not installed (Debian: apt-get install dosbox-debug)")
        return SKIPPED

    work = tempfile.mkdtemp(prefix="vextool-dosbox-")
    try:
        drive = os.path.join(work, "c")
        os.mkdir(drive)
        shutil.copy(options.com, os.path.join(drive, "VEXTOOL.COM"))
        shutil.copy(options.dumpmem, os.path.join(drive, "DUMPMEM.COM"))
        debugger_dump = os.path.join(work, "MEMDUMP.BIN")
        intvec = os.path.join(work, "INTVEC.TXT")
        helper_dump = os.path.join(drive, "MEMDUMP.BIN")

        session = start_dosbox(options.dosbox_debug, work)
        try:
            session.wait_for("debugger prompt", lambda: b"TYPE HELP" in session.screen)
            session.type(b"MEMDUMPBIN 0:0 110000\r")
            session.wait_for("MEMDUMP.BIN from the debugger", lambda: size_of(debugger_dump) == DEBUGGER_DUMP_BYTES)
            session.type(b"INTVEC INTVEC.TXT\r")
            session.wait_for("INTVEC.TXT from the debugger", lambda: size_of(intvec) >= INTVEC_BYTES)
            session.type(F5)
            session.wait_end()
        finally:
            session.close()

        with open(os.path.join(drive, "LIST.TXT"), "rb") as f:
            from_dos = f.read()
        assert from_dos.startswith(b"INT    VECTOR    POINTS TO\r\n") and len(from_dos) >= 4408, from_dos[:200]
        assert size_of(helper_dump) == HELPER_DUMP_BYTES, "DUMPMEM.COM wrote %d bytes" % size_of(helper_dump)
        for name, image in (("MEMDUMPBIN", debugger_dump), ("DUMPMEM.COM", helper_dump)):
            from_host = listing(options.host, image, work)
            assert from_host == from_dos, "%s: vextool lists otherwise than VEXTOOL.COM:\n%s\n---\n%s" % (
                name, from_host.decode(), from_dos.decode())
        # The debugger's INTVEC, taken at the same stop as MEMDUMPBIN: the same vectors.
        with open(intvec, "rb") as f:
            theirs = re.findall(rb"INT ([0-9A-F]{2}):  ([0-9A-F]{4}:[0-9A-F]{4})", f.read())
        ours = re.findall(rb"\$([0-9A-F]{2})   ([0-9A-F]{4}:[0-9A-F]{4})", listing(options.host, debugger_dump, work))
        assert len(theirs) == 256 and theirs == ours, "INTVEC and vextool differ:\n%s" % "\n".join(
            "%r %r" % pair for pair in zip(theirs, ours) if pair[0] != pair[1])
        print("DOSBox's table: %d vectors, %d marked IRET, %d null" % (
            256, from_dos.count(b"IRET"), from_dos.count(b"NULL")))
        print("PASSED: vextool lists both dumps of the DOSBox session as VEXTOOL.COM did, and as INTVEC does")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
