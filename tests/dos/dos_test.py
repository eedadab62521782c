#!/usr/bin/env python3
"""VEXTOOL.COM on a DOS machine, compared byte for byte with the host program.

The machines: DOSBox and FreeDOS under QEMU (vextest/dosbox.py, vextest/freedos.py). A group
of cases runs in one start of the machine (a vextest.dos_session.Session): a batch file
runs the cases one after the other, sends each one's console output to a file
and records its exit code. First the machine's memory is taken (DOSBox:
DUMPMEM.COM writes it to MEMDUMP.BIN; FreeDOS: HOLD.COM holds the guest while
the host copies its RAM); the host program then replays the same cases, in the
same order, on that copy as its machine image (VEXTOOL_MACHINE), in a directory
that started with the same input files, each as its case's replay says. Console
output, exit codes and every file written must be the same on both sides, and
each exit code must be the one the case expects. KEYCOUNT.COM, resident from
the start of the conversions group, answers and counts the key waits of the
cases that ask it to, and where each came in their console output. This file
holds the cases and the groups; vextest/dos_session.py how they run.

Usage: dos_test.py GROUP --machine dosbox|freedos --com VEXTOOL.COM --host vextool
       --key KEY.COM --dumpmem DUMPMEM.COM --hold HOLD.COM --failwrite FAILWR.COM
       --keycount KEYCOUNT.COM
       [--dosbox D] [--floppy FREEDOS.IMG --poweroff POWEROFF.COM] [--keep DIR]
GROUP is "conversions" (every conversion but IVT2MEM, the usage screen, the
failures), "patch" (IVT2MEM and what stays of it in the live table), "faults"
(console output to a full disk, a target that DOS may not write) or "fulldisk"
(each writer's output buffer against a full disk). A case that this machine
cannot run is left out and named, with why; it never counts as agreeing.
Exit code 77 (skipped) when QEMU or mtools is not there, or when the group
could run none of its cases; the FreeDOS floppy is the project's
(freedos/FREEDOS.IMG) unless --floppy names one.
"""
# SPDX-License-Identifier: MIT

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import threading
from pathlib import Path

from vextest import SKIPPED, dosbox, freedos
from vextest.support import crlf, work_directory
from vextest.dos_session import (FLOPPY_ROOM, FULL_BOTH, FULL_CONSOLE, FULL_FILE, HELPERS, HOST_TIMEOUT,
                         TABLE_BYTES, Abort, Case, Result, Session, Tally, describe_difference, none, on_copy,
                         read_file, refused, vectors)

NOBODY = 65534  # the user and group that run DOSBox where permission bits must hold


# --- Inputs ------------------------------------------------------------------

def table(entries):
    return b"".join(struct.pack("<HH", off, seg) for seg, off in entries)


def iret_addresses(dump, count):
    """Linear addresses of IRET bytes in the BIOS ROM (F0000h to FFFFFh), which
    stays the same from one start of the machine to the next."""
    found = [a for a in range(0xF0000, 0x100000) if dump[a] == 0xCF]
    step = max(1, len(found) // count)
    return found[::step][:count]


def synthetic_table(dump):
    """Vectors of every kind the listing tells apart, with targets all over the
    memory a real-mode program reaches: null vectors, IRETs reached through
    several segment:offset pairs, the vector table itself, the BIOS data area,
    the ROM and the 64 KiB above 1 MiB."""
    rng = random.Random(1)
    irets = iret_addresses(dump, 24)
    entries = []
    for i in range(256):
        kind = i % 8
        if kind == 0:
            entries.append((0, 0))
        elif kind in (1, 2) and irets:
            linear = irets[(i // 8) % len(irets)]
            shift = (0, 0x0FFF)[kind - 1]  # the same byte, another segment
            seg = (linear >> 4) - shift
            entries.append((seg, linear - seg * 16))
        elif kind == 3:
            entries.append((0x0000, rng.randrange(0, 0x400)))
        elif kind == 4:
            entries.append((0x0040, rng.randrange(0, 0x100)))
        elif kind == 5:
            entries.append((0xFFFF, rng.randrange(0x10, 0x10000)))
        elif kind == 6:
            entries.append((0xF000, rng.randrange(0, 0x10000)))
        else:
            entries.append((rng.randrange(1, 0x10000), rng.randrange(0, 0x10000)))
    return table(entries)


# Every kind of line the IVT reader knows, the faulty ones included.
HAND_IVT = crlf([
    b"; a comment",
    b": a displayed comment",
    b"[Setup",
    b"[IVT_PC_INFO]",
    b"Int05=FFFF:0000",
    b"int06=ffff:0010",
    b"Int 07 = 1234 : 5678",
    b" Int08=1111:2222",
    b"Int5=FFFF:0000",
    b"Int005=FFF:0000",
    b"Int09=FFFF:12",
    b"Int0A=FFFF:",
    b"Int0B=FFFF",
    b"IntG5=1234:5678",
    b"Int0C=F=FF:0000",
    b"Int0D=FFFF:0000;note",
    b"Interrupt5",
    b"Ixxxxxxxxxxxxxxxxxxxxxx",
    b"X ignored",
    b"!ignored",
    b"",
    b"Int0E=0070:0100",
    b"Int0E=0070:0200",
    b"\tInt0F=0001:0001",
    b"Int10=" + b"A" * 300,
    b"Int11=0040:0011",
]) + b"Int12=LF:ALONE\nInt13=1313:1313\r\n" + b"Int14=0014:0014\r\n\x1aInt15=never:read\r\n"
STOP_IVT = crlf([b"[Patches", b"Int21=0021:0021", b"Stop here", b"Int22=0022:0022"])
QUIT_IVT = crlf([b"Int21=0021:0021", b"quit", b"Int22=0022:0022"])
EMPTY_IVT = crlf([b"; nothing to set", b"Int30=0000:0000"])
# Twenty section headers, each echoed by a checked console write, with a vector
# set after each.
SECTIONS_IVT = crlf([b"; one section a vector"] + [line for i in range(20) for line in (
    b"[Section%02d" % i + b"]" * (i % 2), b"Int%02X=%04X:%04X" % (0x40 + i, 0x4000 + i, 0x0100 * i))])
# Displayed comments, more than one output buffer of their echoes, then a vector.
DISPLAYED_IVT = crlf([b": displayed comment %03d of a run longer than an output buffer" % i for i in range(100)] +
                     [b"Int60=1234:5678"])
# 64 vectors that nothing on either machine uses, highest first (they are patched in
# ascending order all the same).
HIGH_VECTORS = range(0x80, 0xC0)
HIGH_IVT = crlf([b"[Patches2VectorTable]"] + [b"Int%02X=%04X:%04X" % (n, 0xC000 + n, 0x0004 * n)
                                              for n in reversed(HIGH_VECTORS)])


# --- The groups ------------------------------------------------------------------

def usage_cases():
    return [
        Case("USAGE0", "", 255, keys="taken"),
        Case("USAGE4", "mem con more x", 255, keys="taken"),
        Case("USAGEMM", "mem mem", 255, keys="taken"),
        Case("USAGEXC", "mem x.con more", 255, keys="taken"),
        Case("USAGEIC", "input.ivt con", 255, keys="taken"),
        Case("USAGELEN", "ABCDEFGHI.DAT x.txt", 255, keys="taken"),
    ]


def in_parallel(tally, *jobs):
    """Runs the jobs (functions, each with machine starts of its own) at the same
    time; a start that does not end fails its job only."""
    def run(job):
        try:
            job()
        except Abort as abort:
            tally.messages.append(str(abort))
    threads = [threading.Thread(target=run, args=(job,)) for job in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def group_conversions(tools, root, tally):
    # A start that only takes the memory: it gives the ROM's IRETs (the same at
    # every start) and a live table, so that the files session can run beside
    # the live one.
    _, dump = Session(tools, root, "probe").run([], tally)
    if not dump:
        return
    in_parallel(tally, lambda: conversions_live(tools, root, tally),
                lambda: conversions_files(tools, root, tally, dump))


def conversions_live(tools, root, tally):
    live = Session(tools, root, "live")
    cases = [
        Case("MEM2DAT", "mem LIVE.DAT", 0, "LIVE.DAT"),
        Case("MEM2TXT", "Mem live.txt", 0, "LIVE.TXT"),
        Case("MEM2CSV", "memory Live.Csv", 0, "LIVE.CSV"),
        Case("MEM2REG", "MEMORY.MEM LIVE.REG", 0, "LIVE.REG"),
        Case("MEM2IVT", "mem LIVE.IVT", 0, "LIVE.IVT"),
        Case("MEM2CON", "mem con", 0, keys="none"),
        # One key a vector line: 256 waits, more than the BIOS buffer holds.
        Case("MORE", "mem con more", 0, keys="lines"),
        Case("XMEM2CON", "x.mem x.con", 0),
        Case("SPACES", "  mem \t  LIVE2.DAT  ", 0, "LIVE2.DAT"),
        Case("IVT2DAT", "LIVE.IVT BACK.DAT", 0, "BACK.DAT"),
        Case("DAT2CON", "LIVE.DAT CON", 0, keys="none"),
        Case("XMORE", "LIVE.DAT con x", 0, keys="lines"),
        *usage_cases(),
        Case("USAGEKC", "", 255, keys="prompt"),
        # The nearly full floppy takes 512 bytes of the output and then no more.
        Case("FULLTXT", "mem F.TXT", 255, "F.TXT", to=FULL_FILE("LIVE.TXT")),
        Case("FULLCSV", "mem F.CSV", 255, "F.CSV", to=FULL_FILE("LIVE.CSV")),
        Case("FULLREG", "mem F.REG", 255, "F.REG", to=FULL_FILE("LIVE.REG")),
        Case("FULLIVT", "mem F.IVT", 255, "F.IVT", to=FULL_FILE("LIVE.IVT")),
        Case("FULLDAT", "mem F.DAT", 255, "F.DAT", to=FULL_FILE("LIVE.DAT")),
        # The listing fills the disk; the runtime error report is lost with it.
        Case("FULLCON", "mem con", 101, to=FULL_CONSOLE("O/MEM2CON.OUT")),
    ]
    results, dump = live.run(cases, tally, setup=["KEYCOUNT.COM I"])
    if not dump:
        return
    for more, plain in (("MORE", "MEM2CON"), ("XMORE", "DAT2CON")):
        shown, listing = results[more][0].stdout, results[plain][1].stdout
        tally.check(shown == listing, f"case {more}: the console output differs from the host's listing of "
                                         f"case {plain}\n" + describe_difference(shown, listing, "console"))
    table_bytes = read_file(live.dos / "LIVE.DAT") or b""
    if tally.check(len(table_bytes) == TABLE_BYTES, "MEM2DAT wrote no table"):
        entries = vectors(table_bytes)
        tally.check(any(table_bytes), f"the live table read in {tools.machine.name} is all zero")
        tally.check(entries[0x21] != (0, 0), f"vector 21h of the live table read in {tools.machine.name} is null")
        tally.check(table_bytes == dump[:TABLE_BYTES], f"MEM2DAT differs from the table in {tools.machine.name}'s memory")
        tally.check(read_file(live.dos / "BACK.DAT") == table_bytes, "MEM2IVT then IVT2DAT changed the table")


def conversions_files(tools, root, tally, dump):
    # The synthetic table points at the IRETs of the ROM in dump; LIVE.DAT is
    # the live table of that start.
    files = Session(tools, root, "files")
    files.add_input("SYN.DAT", synthetic_table(dump))
    files.add_input("LIVE.DAT", dump[:TABLE_BYTES])
    files.add_input("LONG.DAT", synthetic_table(dump)[::-1] + b"more than 1024 bytes")
    files.add_input("SHORT.DAT", bytes(TABLE_BYTES - 1))
    files.add_input("HAND.IVT", HAND_IVT)
    files.add_input("STOP.IVT", STOP_IVT)
    files.add_input("QUIT.IVT", QUIT_IVT)
    files.add_input("SECT.IVT", SECTIONS_IVT)
    files.add_input("DISP.IVT", DISPLAYED_IVT)
    files.add_directory("BLOCKED.TXT")
    files.add_directory("BLOCKED.DAT")
    # FAILWR.COM makes the n-th write to standard output fail once with error 5:
    # these runs are DOS only, checked against what the host wrote for the same
    # command without the failure.
    failed = [
        # the first banner line: the report is all that is written
        Case("W1", "SYN.DAT W1.TXT", 5, to=refused("1"), replay=none),
        # the INPUT line, after the four banner lines
        Case("W5", "SYN.DAT W5.TXT", 5, to=refused("5"), replay=none),
        # the first listing line: not checked at once, so the close reports it;
        # the fatal error's own lines are written, the failure being taken
        Case("W3", "SYN.DAT CON", 255, to=refused("3"), replay=none),
        # the third section echo (after seven banner and announcement lines):
        # checked at once, the run ends there and writes no table
        Case("WSECT", "SECT.IVT WSECT.DAT", 5, to=refused("10"), replay=none),
        # Standard output left a file (FAILWR.COM F), which the program holds
        # back but hands over once the announcement is written. That write
        # refused: the report is all, before any echo or file (not the reader's
        # fatal message, where the echoes would first outgrow the buffer).
        Case("WF1", "DISP.IVT WF1.DAT", 5, to=refused("F 1"), replay=none),
        # The next write, the echoes at the end: refused there, after the table.
        Case("WF2", "SECT.IVT WF2.DAT", 5, "WF2.DAT", to=refused("F 2"), replay=none),
    ]
    cases = [
        Case("DAT2IVT", "SYN.DAT SYN.IVT", 0, "SYN.IVT"),
        Case("DAT2TXT", "syn.dat syn.txt", 0, "SYN.TXT"),
        Case("DAT2CSV", "SYN.DAT SYN.CSV", 0, "SYN.CSV"),
        Case("DAT2REG", "SYN.DAT SYN.REG", 0, "SYN.REG"),
        Case("DAT2CON", "SYN.DAT console", 0),
        Case("LDAT2IVT", "LIVE.DAT LIVE.IVT", 0, "LIVE.IVT"),
        Case("LDAT2CSV", "LIVE.DAT LIVE.CSV", 0, "LIVE.CSV"),
        Case("LDAT2REG", "LIVE.DAT LIVE.REG", 0, "LIVE.REG"),
        Case("LONG", "A:LONG.DATA LONG.TXT", 0, "LONG.TXT"),
        Case("IVT2DAT", "SYN.IVT BACK.DAT", 0, "BACK.DAT"),
        Case("HAND", "hand.ivt hand.dat", 0, "HAND.DAT"),
        Case("STOP", "STOP.IVT STOP.DAT", 0, "STOP.DAT"),
        Case("QUIT", "QUIT.IVT QUIT.DAT", 0),
        # Control characters separate the arguments as blanks do.
        Case("CTRL", "SYN.DAT\x01CTRL.TXT\x1f", 0, "CTRL.TXT"),
        Case("SECT", "SECT.IVT SECT.DAT", 0, "SECT.DAT"),
        Case("NODAT", "NOFILE.DAT X.TXT", 255),
        Case("NOIVT", "NOFILE.IVT X.DAT", 255),
        Case("SHORT", "SHORT.DAT X.TXT", 255),
        Case("BLOCKTXT", "SYN.DAT BLOCKED.TXT", 255),
        Case("BLOCKDAT", "SYN.IVT BLOCKED.DAT", 255),
        *failed,
    ]
    results, _ = files.run(cases, tally, setup=["FAILWR.COM 0"])
    if not results:
        return
    normal = {name: results[name][1].stdout for name in ("DAT2TXT", "DAT2CON", "SECT")}  # host, no failure
    lines = lambda data, n: b"".join(data.splitlines(keepends=True)[:n])
    # The banner's lines are console lines, written through Say.
    location = check_runtime_error(results["W1"][0].stdout, b"", 5, tools, tally, "W1", direct=False)
    check_runtime_error(results["W5"][0].stdout, lines(normal["DAT2TXT"], 4), 5, tools, tally, "W5",
                        direct=True, other=location)
    tally.check(results["W3"][0].stdout == lines(normal["DAT2CON"], 2) + b"\r\nFATAL ERROR: Error closing file ",
                   "case W3: a failed listing line did not end in the fatal error of the close\n" +
                   describe_difference(results["W3"][0].stdout, lines(normal["DAT2CON"], 2) +
                                       b"\r\nFATAL ERROR: Error closing file ", "console"))
    check_runtime_error(results["WSECT"][0].stdout, lines(normal["SECT"], 9).replace(b"  SECT.DAT", b" WSECT.DAT"),
                        5, tools, tally, "WSECT",
                        direct=True, other=location)
    check_runtime_error(results["WF1"][0].stdout, b"", 5, tools, tally, "WF1", direct=True, other=location)
    check_runtime_error(results["WF2"][0].stdout, lines(normal["SECT"], 7).replace(b"    SECT.DAT", b"     WF2.DAT"),
                        5, tools, tally, "WF2", direct=True, other=location)
    tally.check(read_file(files.dos / "WF2.DAT") == read_file(files.dos / "SECT.DAT"),
                   "case WF2: the table written before the refused write is not the one of case SECT")
    tally.check(not any((files.dos / name).exists() for name in ("W1.TXT", "W5.TXT", "WSECT.DAT", "WF1.DAT")),
                   "a run that ended in the announcement created its output file")
    tally.check(read_file(files.dos / "BACK.DAT") == read_file(files.dos / "SYN.DAT"),
                   "DAT2IVT then IVT2DAT changed the synthetic table")


def check_runtime_error(shown, before, error, tools, tally, name, direct, other=None):
    """The console output of a run that ended on a failed console write: what
    came before, then "Runtime error NNN at SSSS:OOOO." with the segment the
    program ran in and the offset right after the call that found the failure:
    a 32-bit near call of one of the checking functions (direct): CheckOutput,
    EndProgram, or a console-line function that ends by jumping to CheckOutput;
    or of any function of the program."""
    shown = shown or b""
    match = re.fullmatch(re.escape(before) + rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n", shown)
    if not tally.check(match, f"case {name}: no runtime error report after the expected output\n" +
                          describe_difference(shown, before + b"Runtime error ...\r\n", "console")):
        return None
    number, segment, offset = int(match[1]), int(match[2], 16), int(match[3], 16)
    tally.check(number == error, f"case {name}: runtime error {number}, expected {error}")
    tally.check(0 < segment < 0xA000, f"case {name}: {segment:04X} is no segment of conventional memory")
    com = Path(tools.com).read_bytes()
    symbols = dict((m[2], int(m[1], 16)) for m in re.finditer(r"0x([0-9a-f]+)\s+(\w+)\(", Path(tools.com + ".map").read_text()))
    at = offset - 0x100 - 6  # the call instruction in the file: 66 E8 and a 32-bit displacement
    call = com[at:at + 2] == b"\x66\xE8" if at >= 0 else False
    target = (offset + struct.unpack_from("<i", com, at + 2)[0]) & 0xFFFF if call else None
    if direct:
        checking = ("CheckOutput", "EndProgram", "Say", "SayNow", "SayLast")
        tally.check(call and target in [symbols.get(f) for f in checking],
                       f"case {name}: {offset:04X} does not follow a call of one of {', '.join(checking)}")
    else:
        tally.check(call and 0x100 <= target < 0x100 + len(com),
                       f"case {name}: {offset:04X} does not follow a call in the program")
    if other is not None:
        tally.check(segment == other[0], f"case {name}: segment {segment:04X}, not {other[0]:04X} as before")
    return segment, offset


def alias(seg, off):
    """Another segment:offset for the same address."""
    return (seg + 1, off - 16) if off >= 16 else (seg - 1, off + 16)


def group_patch(tools, root, tally):
    probe = Session(tools, root, "probe")
    probe.run([Case("MEM2DAT", "mem LIVE.DAT", 0, "LIVE.DAT")], tally)
    live = read_file(probe.dos / "LIVE.DAT")
    if not tally.check(live is not None and len(live) == TABLE_BYTES, "MEM2DAT wrote no table"):
        return
    off21, seg21 = vectors(live)[0x21]
    # 21h must go on working while it is patched: the same handler under another
    # segment:offset. 75h (the FPU interrupt) is not raised meanwhile.
    seg, off = alias(seg21, off21)
    patches = {0x21: (seg, off), 0x60: (0x1234, 0x5678), 0x61: (0x0061, 0x0000), 0x75: (0x7575, 0x0075),
               0xFF: (0xFFFF, 0xFFFF)}
    lines = [b"[Patches2VectorTable]"] + [b"Int%02X=%04X:%04X" % (n, s, o) for n, (s, o) in sorted(patches.items())]

    session = Session(tools, root, "patch")
    session.add_input("PATCH.IVT", crlf(lines[:1] + lines[:0:-1]))  # highest number first
    session.add_input("EMPTY.IVT", EMPTY_IVT)
    session.add_input("QUIT.IVT", crlf([b"Int62=0062:0062", b"Quit"]))
    cases = [
        Case("BEFORE", "mem BEFORE.DAT", 0, "BEFORE.DAT"),
        Case("PATCH", "PATCH.IVT mem", 0),
        Case("AFTER", "mem AFTER.DAT", 0, "AFTER.DAT"),
        Case("EMPTY", "EMPTY.IVT memory", 0),
        Case("QUIT", "QUIT.IVT MEM", 0),
        Case("SAME", "mem SAME.IVT", 0, "SAME.IVT"),
        Case("RESET", "SAME.IVT x.mem", 0),
        Case("LAST", "mem LAST.DAT", 0, "LAST.DAT"),
    ]
    results, _ = session.run(cases, tally)
    before = read_file(session.dos / "BEFORE.DAT")
    after = read_file(session.dos / "AFTER.DAT")
    if not tally.check(before and after, "the snapshots around the patch are missing"):
        return
    loadtime = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, *range(0x34, 0x40), 0x75}
    b, a = vectors(before), vectors(after)
    for n in range(256):
        kept = n in loadtime or n not in patches
        want = b[n] if kept else (patches[n][1], patches[n][0])
        tally.check(a[n] == want, f"vector {n:02X}h after IVT2MEM: {a[n][1]:04X}:{a[n][0]:04X}, expected "
                                     f"{want[1]:04X}:{want[0]:04X} ({'restored at the end' if kept else 'patched'})")
    shown = results.get("PATCH", (Result(None, None),))[0].stdout or b""
    tally.check(b"PATCHing current Interrupt $21 from %04X:%04X to %04X:%04X\r\n" % (seg21, off21, seg, off) in shown,
                   "IVT2MEM did not report the patch of vector 21h")
    tally.check(read_file(session.dos / "LAST.DAT") == after, "re-applying a table of unchanged vectors changed it")


def unprivileged(directory):
    """The command prefix that runs a program as a user whom the permission bits
    bind, for whom directory (and all in it) is made writable; or None and why
    there is none here."""
    prefix = []
    if os.geteuid() == 0:
        setpriv = shutil.which("setpriv")
        if not setpriv:
            return None, "setpriv (util-linux) is not installed, and root ignores permission bits"
        prefix = [setpriv, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        for path in (directory, *directory.rglob("*")):
            os.chown(path, NOBODY, NOBODY)
        os.chmod(directory.parent, 0o755)  # the group's own directory, made by mkdtemp
    probe = directory / "PROBE.RO"
    probe.write_bytes(b"")
    probe.chmod(0o444)
    try:
        work = subprocess.run([*prefix, "sh", "-c", 'cd "$1" && : > PROBE.RW', "sh", str(directory)],
                              capture_output=True, timeout=HOST_TIMEOUT, check=False)
        if work.returncode != 0:
            return None, f"user {NOBODY} cannot write in {directory}: {work.stderr.decode(errors='replace').strip()}"
        write = subprocess.run([*prefix, "sh", "-c", ': >> "$1"', "sh", str(probe)],
                               capture_output=True, timeout=HOST_TIMEOUT, check=False)
        if write.returncode == 0:
            return None, "permission bits are not enforced here: a file of mode 0444 could be written"
    finally:
        probe.unlink()
        (directory / "PROBE.RW").unlink(missing_ok=True)
    return prefix, None


def group_faults(tools, root, tally):
    in_parallel(tally, lambda: faults_full(tools, root, tally), lambda: faults_empty(tools, root, tally),
                lambda: faults_readonly(tools, root, tally))


def faults_full(tools, root, tally):
    full = Session(tools, root, "full")
    full.add_input("SECT.IVT", SECTIONS_IVT)
    full.add_input("HIGH.IVT", HIGH_IVT)
    cases = [
        # The usage screen ends at the line that the disk cuts short, before the key wait.
        Case("USAGE", "", 101, to=FULL_CONSOLE, replay=on_copy),
        # Standard output on a file is held back: the section echoes are found
        # cut short only at the end, after the table was written, as on the host.
        # (On a device each echo is checked at once: case WSECT.)
        Case("SECTIONS", "SECT.IVT SECT.DAT", 101, "SECT.DAT", to=FULL_CONSOLE, replay=on_copy),
        Case("BEFORE", "mem BEFORE.DAT", 0, "BEFORE.DAT"),
        # Each patch line is written before its vector is set: the vectors whose
        # lines the disk took are set, the next one and all after it are not.
        Case("PATCH", "HIGH.IVT mem", 101, to=FULL_CONSOLE, replay=on_copy),
        # DOS only: the host's table has none of those patches (its replay had a copy).
        Case("AFTER", "mem AFTER.DAT", 0, "AFTER.DAT", replay=none),
        # The log and the output on the floppy: the announcement, handed over
        # first, takes the free cluster; the close's fatal message still fits in it.
        Case("LOGFULL", "mem S.TXT", 255, "S.TXT", to=FULL_BOTH, replay=none),
    ]
    results, _ = full.run(cases, tally)
    if results:
        check_fitted_patches(read_file(full.dos / "BEFORE.DAT"), read_file(full.dos / "AFTER.DAT"),
                             results["PATCH"][1].stdout, tally)
        check_fatal_after_announcement(read_file(full.dos / "O" / "LOGFULL.PRT"), "LOGFULL",
                                       ("MEMORY.MEM", "S.TXT", "MEM2TXT"), "Error closing file S.TXT", tally)



def faults_empty(tools, root, tally):
    # A disk with no room at all: DOS creates the file and takes none of its bytes.
    cases = [
        Case("LIVETXT", "mem LIVE.TXT", 0, "LIVE.TXT"),
        Case("LIVECON", "mem con", 0),
        Case("NOROOM", "mem N.TXT", 255, "N.TXT", to=FULL_FILE("LIVE.TXT")),
        Case("NOROOMC", "mem con", 101, to=FULL_CONSOLE("O/LIVECON.OUT")),
        # The announcement finds no room: the run ends there, before its
        # output file is made (the host makes none either).
        Case("NOROOML", "mem L.TXT", 101, to=FULL_CONSOLE),
    ]
    if not tools.machine.keeps_a_full_disk_full:
        tally.leave_out(f"{tools.machine.name} cases {', '.join(case.name for case in cases)} (a disk with no room)",
                        "it takes bytes there all the same")
        return
    Session(tools, root, "empty", room=0).run(cases, tally)


def faults_readonly(tools, root, tally):
    # A target that DOS may not write: a file of mode 0444 (on FreeDOS it has DOS's read-only
    # attribute); DOSBox and the host program run as a user whom that mode binds.
    readonly = Session(tools, root, "readonly")
    original = b"read only: this stays\r\n"
    for name, data in (("V.DAT", bytes(range(256)) * 4), ("RO.TXT", original)):
        readonly.add_input(name, data)
        (readonly.dos / name).chmod(0o444)
        (readonly.host / name).chmod(0o444)
    cases = [
        # A read-only input is read: its file is opened for reading only.
        Case("ROINPUT", "V.DAT OK.TXT", 0, "OK.TXT"),
        Case("ROTARGET", "V.DAT RO.TXT", 255, "RO.TXT"),
    ]
    readonly.run_as, reason = unprivileged(readonly.dos.parent)
    if readonly.run_as is None:
        tally.leave_out(f"{tools.machine.name} cases {', '.join(case.name for case in cases)} (a read-only target)",
                        reason)
        return
    results, _ = readonly.run(cases, tally)
    if not results:
        return
    check_fatal_after_announcement(results["ROTARGET"][0].stdout, "ROTARGET", ("V.DAT", "RO.TXT", "DAT2TXT"),
                                   "Unable to create file RO.TXT", tally)
    for side in (readonly.dos, readonly.host):
        target = side / "RO.TXT"
        tally.check(read_file(target) == original and target.stat().st_mode & 0o777 == 0o444,
                       f"case ROTARGET: {target} was changed")


def check_fatal_after_announcement(shown, name, announced, message, tally):
    """The console of a run that ended with the fatal error message after the
    banner and the announcement of announced (input, output, type)."""
    shown = shown or b""
    source, target, kind = (text.encode() for text in announced)
    wanted = crlf([b"INPUT  filename: " + source.rjust(12), b"OUTPUT filename: " + target.rjust(12),
                   b"Conversion Type: " + kind]) + b"\r\nFATAL ERROR: " + message.encode()
    tally.check(shown.endswith(wanted) and shown[:-len(wanted)].count(b"\r\n") == 4,
                   f"case {name}: not the banner, the announcement and the fatal error\n" +
                   describe_difference(shown, shown[:shown.find(b"INPUT")] + wanted, "console"))


# VEXTOOL.COM hands a file's bytes to DOS in buffers of FILE_BUFFER bytes, and
# standard output's, on a file, in buffers of CONSOLE_BUFFER (machine/dos/files.cpp).
FILE_BUFFER = 16384
CONSOLE_BUFFER = 4096
# The writers whose output outgrows one buffer: the name, the command tail that
# writes output NAME, and whether that output is the console (on the floppy).
# The source is the live table: the run on the nearly full floppy has that as
# its current drive, where no input file lies.
BUFFERED_WRITERS = [("TXT", "mem {}.TXT", False), ("CSV", "mem {}.CSV", False),
                    ("REG", "mem {}.REG", False), ("IVT", "mem {}.IVT", False), ("CON", "mem con", True)]


BUFFER_STATES = ("overflowed", "exactly", "closing")


def buffer_rooms(size, block):
    """The room of a nearly full floppy for each state of the output buffer (of
    block bytes) when the disk runs out, for an output of size bytes: in the
    middle of the first full buffer, which a write that did not fit made the
    program hand over (overflowed); just at its end, so that the next buffer
    finds no room at all (exactly): both only for an output larger than one
    buffer; inside the last, partly filled buffer, which the close hands over
    (closing: a whole number of 512-byte clusters must end inside it, or the
    state cannot happen for this size). Returns {state: room}."""
    rooms = {"overflowed": block // 2, "exactly": block} if size > block else {}
    closing = (size - 1) // FLOPPY_ROOM * FLOPPY_ROOM
    if closing > size // block * block:
        rooms["closing"] = closing
    return rooms


def group_fulldisk(tools, root, tally):
    """Each writer's output on a nearly full floppy, for each state of the output
    buffer when the disk runs out: the floppy holds exactly the first bytes it had
    room for, and the run ends as on any full disk (the close's fatal error for
    a file, the runtime error for the console)."""
    sizes = Session(tools, root, "sizes")
    cases = [Case(f"R{writer}", tail.format("R"), 0, None if console else f"R.{writer}")
             for writer, tail, console in BUFFERED_WRITERS]
    if not sizes.run(cases, tally)[0]:
        return

    def output_size(session, writer, console):
        return len(read_file(session.host / (f"O/R{writer}.OUT" if console else f"R.{writer}")) or b"")

    by_room = {}
    for writer, _, console in BUFFERED_WRITERS:
        size = output_size(sizes, writer, console)
        rooms = buffer_rooms(size, CONSOLE_BUFFER if console else FILE_BUFFER)
        for state in BUFFER_STATES:
            if state not in rooms:
                tally.leave_out(f"{tools.machine.name} case F{writer} with the buffer {state} when the disk fills",
                                f"{size} bytes cannot leave it so")
        for state, room in rooms.items():
            by_room.setdefault(room, []).append((writer, state))

    def fill(room, runs):
        session = Session(tools, root, f"room{room}", room=room)
        cases = []
        for writer, state in runs:
            tail, console = next((t, c) for w, t, c in BUFFERED_WRITERS if w == writer)
            reference = f"O/R{writer}.OUT" if console else f"R.{writer}"
            cases.append(Case(f"R{writer}", tail.format("R"), 0, None if console else f"R.{writer}"))
            cases.append(Case(f"F{writer}", tail.format("F"), 101 if console else 255,
                              None if console else f"F.{writer}",
                              to=(FULL_CONSOLE if console else FULL_FILE)(reference)))
        if not session.run(cases, tally)[0]:
            return
        for writer, state in runs:
            # The room must end where the state says (the live table is the
            # same from one start of the machine to the next, and so the sizes).
            console = next(c for w, _, c in BUFFERED_WRITERS if w == writer)
            whole = output_size(session, writer, console)
            block = CONSOLE_BUFFER if console else FILE_BUFFER
            want = {"overflowed": room < block < whole, "exactly": room == block < whole,
                    "closing": whole // block * block < room < whole}[state]
            tally.check(want, f"room {room} for {writer} ({whole} bytes): not the state {state}")

    # One machine start per room, all at the same time.
    in_parallel(tally, *(lambda room=room, runs=runs: fill(room, runs) for room, runs in sorted(by_room.items())))


def check_fitted_patches(before, after, normal, tally):
    """After IVT2MEM with its console output on the nearly full floppy: exactly the
    vectors whose patch lines lie whole in what the floppy took are set."""
    if not tally.check(before and after and normal, "case PATCH: the snapshots or the normal output are missing"):
        return
    line = re.compile(rb"PATCHing current Interrupt \$([0-9A-F]{2}) from [0-9A-F]{4}:[0-9A-F]{4} "
                      rb"to ([0-9A-F]{4}):([0-9A-F]{4})\r\n")
    fitted, end, count = {}, 0, 0
    for text in normal.splitlines(keepends=True):
        end += len(text)
        if match := line.fullmatch(text):
            count += 1
            if end <= FLOPPY_ROOM:
                fitted[int(match[1], 16)] = (int(match[3], 16), int(match[2], 16))  # (offset, segment)
    tally.check(count == len(HIGH_VECTORS), f"case PATCH: {count} patch lines in the normal output, "
                                               f"expected {len(HIGH_VECTORS)}")
    tally.check(0 < len(fitted) < count, f"case PATCH: {len(fitted)} of {count} patch lines fit on the floppy: "
                                            f"the case does not stop in the middle of the patches")
    b, a = vectors(before), vectors(after)
    wrong = [f"  vector {n:02X}h: {a[n][1]:04X}:{a[n][0]:04X}, expected {fitted.get(n, b[n])[1]:04X}:"
             f"{fitted.get(n, b[n])[0]:04X} ({'its patch line fitted' if n in fitted else 'not patched'})"
             for n in range(256) if a[n] != fitted.get(n, b[n])]
    tally.check(not wrong, f"case PATCH: {len(wrong)} vectors afterwards not as the lines that fitted say\n" +
                   "\n".join(wrong[:8]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("group", choices=["conversions", "patch", "faults", "fulldisk"])
    parser.add_argument("--machine", choices=["dosbox", "freedos"], default="dosbox")
    for tool in HELPERS:
        parser.add_argument(f"--{tool}", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--dosbox", help="the DOSBox program (machine dosbox)")
    parser.add_argument("--floppy", default=freedos.FLOPPY,
                        help="the project's FreeDOS boot floppy, never changed (machine freedos)")
    parser.add_argument("--poweroff", help="POWEROFF.COM (machine freedos)")
    parser.add_argument("--keep", help="work in this directory and leave it in place")
    tools = parser.parse_args()
    for tool in (*HELPERS, "host"):
        setattr(tools, tool, os.path.abspath(getattr(tools, tool)))
    if tools.machine == "dosbox":
        tools.machine = dosbox.DOSBox(tools.dosbox)
    else:
        missing = freedos.tools_missing()
        if missing:
            print(f"SKIPPED: freedos.{tools.group}: {missing}")
            return SKIPPED
        tools.machine = freedos.FreeDOS(os.path.abspath(tools.floppy), os.path.abspath(tools.poweroff))
    label = f"{tools.machine.name.lower()}.{tools.group}"

    root = work_directory(tools.keep, f"vextool-{label}-")
    tally = Tally()
    try:
        {"conversions": group_conversions, "patch": group_patch, "faults": group_faults,
         "fulldisk": group_fulldisk}[tools.group](
            tools, root, tally)
    except Abort as abort:
        tally.messages.append(str(abort))
    if tally.messages:
        for message in tally.messages:
            print("FAIL:", message)
        print(f"{len(tally.messages)} failure(s); the files are in {root}")
        return 1
    if not tools.keep:
        shutil.rmtree(root)
    if not tally.ran:
        print(f"SKIPPED: {label}: no case could run here")
        return SKIPPED
    if tally.left_out:
        print(f"{label}: the {tally.ran} cases run agree; left out here, so not counted:")
        for what, why in tally.left_out:
            print(f"  {what}: {why}")
        return 0
    print(f"{label}: all {tally.ran} cases agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
