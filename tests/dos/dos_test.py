#!/usr/bin/env python3
"""VEXTOOL.COM on a DOS machine, compared byte for byte with the host program.

The machines: DOSBox (dosbox.py) and FreeDOS under QEMU (freedos.py). A group
of cases runs in one start of the machine: a batch file runs the cases one after
the other, sends each one's console output to a file and records its exit code.
First the machine's memory is taken (DOSBox: DUMPMEM.COM writes it to
MEMDUMP.BIN; FreeDOS: HOLD.COM holds the guest while the host copies its RAM);
the host program then replays the same cases, in the same order, on that copy
as its machine image (VEXTOOL_MACHINE), in a directory that started with the
same input files. Console output, exit codes and every file written must be the same on
both sides, and each exit code must be the one the case expects. KEYCOUNT.COM,
resident from the start of the conversions group, answers and counts the key
waits of the cases that ask it to, and where each came in their console output.

Usage: dos_test.py GROUP --machine dosbox|freedos --com VEXTOOL.COM --host vextool
       --key KEY.COM --dumpmem DUMPMEM.COM --hold HOLD.COM --failwrite FAILWR.COM
       --keycount KEYCOUNT.COM
       [--dosbox D] [--floppy FREEDOS.IMG --poweroff POWEROFF.COM] [--keep DIR]
GROUP is "conversions" (every conversion but IVT2MEM, the usage screen, the
failures), "patch" (IVT2MEM and what stays of it in the live table), "faults"
(console output to a full disk, a target that DOS may not write) or "fulldisk"
(each writer's output buffer against a full disk). Exit code 77
(skipped) when QEMU or mtools is not there; the FreeDOS floppy is the
project's (freedos/FREEDOS.IMG) unless --floppy names one.
"""
# SPDX-License-Identifier: MIT

import argparse
import dataclasses
import difflib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from support import TimedOut, crlf, run_host  # noqa: E402
import dosbox  # noqa: E402
import freedos  # noqa: E402

SKIPPED = 77
MachineFailed = (dosbox.MachineFailed, freedos.BootFailed)
# The helper programs that every session puts beside VEXTOOL.COM: option, DOS name.
HELPERS = {"com": "VEXTOOL.COM", "key": "KEY.COM", "dumpmem": "DUMPMEM.COM", "hold": "HOLD.COM",
           "failwrite": "FAILWR.COM", "keycount": "KEYCOUNT.COM"}
HOST_TIMEOUT = 30
TABLE_BYTES = 1024
DUMP_BYTES = 0x10FFF0  # what the host replays on: linear 00000h to 10FFEFh (DUMPMEM.COM's dump)
FLOPPY_ROOM = 512  # what a nearly full floppy takes of a file: its one free cluster
NOBODY = 65534  # the user and group that run DOSBox where permission bits must hold


@dataclasses.dataclass
class Case:
    name: str  # at most 8 characters: names the console and exit-code files
    args: str  # the command tail
    rc: int  # the exit code both programs must give
    output: str | None = None  # the file the run writes, compared as well
    key: bool = False  # the run waits for a key (the usage screen)
    full_disk: bool = False  # run on a nearly full floppy, which takes the output file
    stdout_full: bool = False  # the console output goes to a nearly full floppy
    # On a nearly full floppy: the host file (output or O/NAME.OUT of an earlier
    # case) whose first 512 bytes must be what DOS took before the disk was full.
    partial: str | None = None
    before: str | None = None  # a DOS command run first (FAILWR.COM n)
    host: bool = True  # the host replays it (it cannot when DOS fails a write on purpose)
    # KEYCOUNT.COM answers and counts the run's key waits, which must be: "none";
    # "lines", one right after each of the 256 vector lines of the listing; or
    # "prompt", one right after the usage screen's prompt. The key KEY.COM put in
    # before stays then.
    waits: str | None = None
    # With stdout_full: the host replays the case as if the disk had room, with its console
    # output to a file, in copies of its directory and of the machine image that are then
    # dropped; the full floppy must hold the start of that output, and the replay's exit
    # code is not compared. For runs that write a file or patch the table after console
    # output: the host holds redirected output back (it may), so on /dev/full it would only
    # find the failure at the end, after the file or the patches.
    normal_replay: bool = False
    # The command tail holds control characters, which a real DOS passes on as
    # they are (the program splits at them); a machine whose batch files drop
    # them (DOSBox) leaves the case out.
    control: bool = False


@dataclasses.dataclass
class Result:
    stdout: bytes | None
    rc: int | None
    key_left: int | None = None  # KEY.COM ? after the run: 1 if the key put in before was left
    waits: list[int] | None = None  # KEYCOUNT.COM: where standard output stood at each key wait


class Abort(Exception):
    """A run that did not end: nothing after it can be compared."""


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, ok, message):
        if not ok:
            self.messages.append(message)
        return ok


# --- Inputs ------------------------------------------------------------------

def vectors(data):
    return [struct.unpack_from("<HH", data, 4 * i) for i in range(256)]  # (offset, segment)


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
# Twenty section headers, each echoed by a tested console write, with a vector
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


# --- The machine's batch file and its nearly full floppy ------------------------

def errorlevel_batch():
    """RC.BAT FILE: writes the exact exit code of the program run last into FILE.
    IF ERRORLEVEL n holds for n and above, so a binary search of eight tests
    finds the code."""
    lines = []

    def search(low, high):
        if low == high:
            lines.extend([f"ECHO {low} >%1", "GOTO END"])
            return
        middle = (low + high + 1) // 2
        lines.append(f"IF ERRORLEVEL {middle} GOTO G{middle}_{high}")
        search(low, middle - 1)
        lines.append(f":G{middle}_{high}")
        search(middle, high)

    search(0, 255)
    lines.append(":END")
    return crlf(line.encode() for line in lines)


def floppy_image(free_clusters):
    """A 1.44 MB FAT12 floppy whose clusters are all in use except the last few,
    so that a file written to it is cut short after free_clusters * 512 bytes,
    which end up in the last sectors of the image."""
    sectors, fat_sectors, root_sectors = 2880, 9, 14
    boot = bytearray(512)
    boot[0:11] = b"\xEB\x3C\x90VEXTEST "
    struct.pack_into("<HBHBHHBHHHII", boot, 11, 512, 1, 1, 2, 224, sectors, 0xF0, fat_sectors, 18, 2, 0, 0)
    boot[38] = 0x29
    boot[43:62] = b"NEARLY FULLFAT12   "
    boot[510:512] = b"\x55\xAA"
    clusters = sectors - 1 - 2 * fat_sectors - root_sectors
    entries = [0xFF0, 0xFFF] + [0xFFF] * (clusters - free_clusters) + [0] * free_clusters
    fat = bytearray(fat_sectors * 512)
    for i, e in enumerate(entries):
        o = i * 3 // 2
        if i % 2 == 0:
            fat[o] = e & 0xFF
            fat[o + 1] = (fat[o + 1] & 0xF0) | e >> 8
        else:
            fat[o] = (fat[o] & 0x0F) | (e & 0xF) << 4
            fat[o + 1] = e >> 4
    image = bytes(boot) + bytes(fat) * 2
    return image + bytes(sectors * 512 - len(image))


class Session:
    """One start of the DOS machine and its host replay, each in a directory of its own."""

    def __init__(self, tools, root, name, room=FLOPPY_ROOM):
        self.tools = tools
        self.room = room  # the free bytes of the nearly full floppy
        self.machine = tools.machine
        self.work = root / name
        self.dos = self.work / "dos"
        self.host = self.work / "host"
        self.images = self.work / "images"
        for d in (self.dos / "O", self.host / "O", self.images):
            d.mkdir(parents=True)
        for tool, name in HELPERS.items():
            shutil.copy(getattr(tools, tool), self.dos / name)
        (self.dos / "RC.BAT").write_bytes(errorlevel_batch())
        self.tool_files = {*HELPERS.values(), "RC.BAT", "RUN.BAT", "DONE.TXT", "MEMDUMP.BIN", "O"}
        self.run_as = []  # a command prefix for DOSBox and the host program (another user)

    def add_input(self, name, data):
        (self.dos / name).write_bytes(data)
        (self.host / name).write_bytes(data)

    def add_directory(self, name):
        """A directory where a case wants to create a file of that name."""
        (self.dos / name).mkdir()
        (self.host / name).mkdir()

    def batch(self, cases, setup):
        """The batch lines that run the cases on the machine. A case on the nearly
        full floppy leaves there what DOS took of its output; that is copied to
        O\\NAME.PRT and deleted, so the floppy has the same room for the next."""
        home, spare = self.machine.home, self.machine.spare
        batch = [*setup, self.machine.snapshot, f"CALL RC.BAT {home}:\\O\\DUMP.RC"]
        drive = home
        for case in cases:
            if case.control and not self.machine.keeps_control_characters:
                print(f"{self.machine.name}: case {case.name} left out: its batch files drop control characters")
                continue
            assert len(case.name) <= 8
            o = f"{home}:\\O\\{case.name}"
            out = f"{spare}:\\OUT.TXT" if case.stdout_full else f"{o}.OUT"
            # A key before every run: the usage screen must take it, every other
            # run must leave it, and a run that waits unexpectedly does not hang.
            batch.append(f"{home}:\\KEY.COM")
            if case.before:
                batch.append(f"{home}:\\{case.before}")
            if case.waits:
                batch.append(f"{home}:\\KEYCOUNT.COM")  # armed: it answers the waits, the key stays
            # A drive change costs a floppy's spin-up on FreeDOS: the current
            # drive changes only where a case needs another one.
            wanted = spare if case.full_disk else home
            if drive != wanted:
                batch.append(f"{wanted}:")
                drive = wanted
            batch.append(f"{home}:\\VEXTOOL.COM {case.args} > {out}")
            batch.append(f"CALL {home}:\\RC.BAT {o}.RC")
            if case.waits:
                batch.append(f"{home}:\\KEYCOUNT.COM ? > {o}.KC")
            if case.full_disk or case.stdout_full:
                taken = f"{spare}:\\{'OUT.TXT' if case.stdout_full else case.output}"
                batch += [f"COPY {taken} {o}.PRT > NUL", f"DEL {taken}"]
                if case.full_disk and case.stdout_full:
                    batch.append(f"DEL {spare}:\\{case.output}")
            # KEY.COM ? ends with 0 or 1: two lines instead of the whole ladder. A
            # redirection on an IF line opens its file even where the condition
            # fails, so both append.
            batch += [f"{home}:\\KEY.COM ?", f"IF ERRORLEVEL 1 ECHO 1 >> {o}.KEY",
                      f"IF NOT ERRORLEVEL 1 ECHO 0 >> {o}.KEY"]
        if drive != home:
            batch.append(f"{home}:")
        return batch + ["ECHO done > DONE.TXT"]

    def run(self, cases, failures, setup=()):
        """Runs the cases on the DOS machine and on the host; returns their
        results and the memory dump taken at the start of the DOS run, after the
        setup commands."""
        spare = None
        if any(case.full_disk or case.stdout_full for case in cases):
            spare = self.images / "SPARE.IMG"
            spare.write_bytes(floppy_image(self.room // 512))
        try:
            memory = self.machine.run(self.dos, self.batch(cases, setup), self.work, spare, self.run_as)
        except MachineFailed as failed:
            raise Abort(str(failed)) from None

        failures.check((self.dos / "DONE.TXT").exists(), f"{self.dos}: the batch file did not run to its end")
        dump_rc = read_rc(self.dos / "O" / "DUMP.RC")
        dump = memory[:DUMP_BYTES]
        if not failures.check(dump_rc == 0 and len(dump) == DUMP_BYTES,
                              f"{self.machine.snapshot} failed (exit code {dump_rc}, {len(dump)} bytes)"):
            return {}, dump

        image = self.images / "machine.img"
        image.write_bytes(dump)
        results = {}
        for case in cases:
            if case.control and not self.machine.keeps_control_characters:
                continue
            dos = Result(read_file(self.dos / "O" / f"{case.name}.OUT"), read_rc(self.dos / "O" / f"{case.name}.RC"))
            dos.key_left = read_rc(self.dos / "O" / f"{case.name}.KEY")
            if case.waits:
                dos.waits = read_waits(self.dos / "O" / f"{case.name}.KC")
            host = self.run_host(case, image) if case.host else None
            results[case.name] = (dos, host)
            self.compare(case, dos, host, failures)
            partial = f"O/{case.name}.OUT" if case.normal_replay else case.partial
            if partial:
                taken = read_file(self.dos / "O" / f"{case.name}.PRT")
                whole = read_file(self.host / partial) or b""
                failures.check(len(whole) > self.room, f"case {case.name}: {partial} has only {len(whole)} bytes: "
                                                       f"the full floppy would not cut it short")
                failures.check(taken == whole[:self.room], f"case {case.name}: the full floppy does not hold "
                                                           f"exactly the first {self.room} bytes of {partial}\n" +
                                                           describe_difference(taken, whole[:self.room],
                                                                               "partial file"))
        # The files of a case that the host does not replay are DOS's alone.
        self.compare_directories(failures, {case.output for case in cases
                                            if (not case.host or case.normal_replay) and case.output})
        return results, dump

    def run_host(self, case, image):
        cwd = self.host
        if case.full_disk:
            # The host's full disk: the output file is /dev/full.
            cwd = self.host.parent / f"host-{case.name}"
            cwd.mkdir()
            (cwd / case.output).symlink_to("/dev/full")
        if case.normal_replay:
            cwd = self.host.parent / f"host-{case.name}"
            shutil.copytree(self.host, cwd)
            image = shutil.copy(image, self.images / f"{case.name}.img")
        out_path = self.host / "O" / f"{case.name}.OUT"
        full = case.stdout_full and not case.normal_replay
        with open("/dev/full" if full else out_path, "wb") as out:
            try:
                done = run_host(self.tools.host, case.args, cwd, image, stdout=out, prefix=self.run_as,
                                timeout=HOST_TIMEOUT)
            except TimedOut:
                raise Abort(f"the host program did not end within {HOST_TIMEOUT} s: vextool {case.args}") from None
        if done.stderr:
            print(f"host stderr for {case.name}: {done.stderr!r}")
        return Result(None if full else out_path.read_bytes(), done.returncode)

    def compare(self, case, dos, host, failures):
        what = f"case {case.name} (VEXTOOL {case.args})"
        failures.check(dos.rc == case.rc, f"{what}: DOS exit code {dos.rc}, expected {case.rc}")
        if host and not case.normal_replay:
            failures.check(host.rc == case.rc, f"{what}: host exit code {host.rc}, expected {case.rc}")
        if host and not case.stdout_full:
            failures.check(dos.stdout == host.stdout, f"{what}: console output differs\n" +
                           describe_difference(dos.stdout, host.stdout, "console"))
        if case.key:
            failures.check(dos.key_left == 0, f"{what}: the key put into the BIOS buffer was not taken")
        else:
            failures.check(dos.key_left == 1, f"{what}: the key put into the BIOS buffer was taken")
        if case.waits:
            want = expected_waits(case.waits, dos.stdout or b"")
            failures.check(want is not None, f"{what}: no {case.waits} to wait after in the console output")
            failures.check(want is None or dos.waits == want,
                           f"{what}: key waits after {describe_waits(dos.waits)} bytes of console output, "
                           f"expected after {describe_waits(want)}")
        if host and case.output and not case.full_disk:
            a = read_file(self.dos / case.output)
            b = read_file((self.host.parent / f"host-{case.name}" if case.normal_replay else self.host) / case.output)
            failures.check(a == b, f"{what}: {case.output} differs\n" + describe_difference(a, b, case.output))

    def compare_directories(self, failures, dos_only=frozenset()):
        # Everything a case wrote is compared: also the files no case names.
        dos = {p.name for p in self.dos.iterdir()} - self.tool_files - dos_only
        host = {p.name for p in self.host.iterdir()} - self.tool_files
        failures.check(dos == host, f"{self.dos.parent.name}: files only on DOS {sorted(dos - host)}, "
                                    f"only on the host {sorted(host - dos)}")
        for name in sorted(dos & host):
            a, b = read_file(self.dos / name), read_file(self.host / name)
            failures.check(a == b, f"{name} differs\n" + describe_difference(a, b, name))


def read_file(path):
    return path.read_bytes() if path.is_file() else None


def read_rc(path):
    try:
        return int(path.read_text().strip())
    except (OSError, ValueError):
        return None


def read_waits(path):
    """The report of KEYCOUNT.COM ?: the count, then the positions recorded."""
    try:
        count, *positions = [int(line) for line in path.read_text().split()]
    except (OSError, ValueError):
        return None
    # It records the first 320 positions; a larger count must not pass as a list of them.
    return positions if count == len(positions) else positions + [None] * (count - len(positions))


LISTING_HEADING = b"INT    VECTOR    POINTS TO\r\n---    ------    ---------\r\n"
USAGE_PROMPT = b"Press a key to continue..."


def expected_waits(kind, shown):
    """Where standard output must stand at each key wait of a run that wrote
    shown to it; None if shown lacks the lines to wait after."""
    if kind == "none":
        return []
    if kind == "prompt":
        at = shown.find(USAGE_PROMPT)
        return None if at < 0 else [at + len(USAGE_PROMPT)]
    at = shown.find(LISTING_HEADING)
    if at < 0:
        return None
    ends = []
    end = at + len(LISTING_HEADING)
    for line in shown[end:].splitlines(keepends=True)[:256]:
        if not (line.startswith(b"$") and line.endswith(b"\r\n")):
            return None
        end += len(line)
        ends.append(end)
    return ends if len(ends) == 256 else None


def describe_waits(waits):
    if waits is None:
        return "(no report)"
    shown = ", ".join(str(w) for w in waits[:6]) + (", ..." if len(waits) > 6 else "")
    return f"{len(waits)} waits: [{shown}]"


def describe_difference(dos, host, name):
    if dos is None or host is None:
        return f"  {name}: {'missing on DOS' if dos is None else 'missing on the host'}"
    if name.upper().endswith(".DAT"):
        lines = []
        for i, (a, b) in enumerate(zip(vectors(dos.ljust(TABLE_BYTES, b"\0")), vectors(host.ljust(TABLE_BYTES, b"\0")))):
            if a != b:
                lines.append(f"  vector {i:02X}h: DOS {a[1]:04X}:{a[0]:04X}, host {b[1]:04X}:{b[0]:04X}")
        return "\n".join([f"  sizes: DOS {len(dos)}, host {len(host)}"] + lines[:20])
    text = lambda data: [line.replace("\r", "\\r") for line in data.decode("latin-1").splitlines(keepends=True)]
    diff = difflib.unified_diff(text(dos), text(host), "DOS " + name, "host " + name, lineterm="\n")
    return "".join(list(diff)[:80])


# --- The groups ------------------------------------------------------------------

def usage_cases():
    return [
        Case("USAGE0", "", 255, key=True),
        Case("USAGE4", "mem con more x", 255, key=True),
        Case("USAGEMM", "mem mem", 255, key=True),
        Case("USAGEXC", "mem x.con more", 255, key=True),
        Case("USAGEIC", "input.ivt con", 255, key=True),
        Case("USAGELEN", "ABCDEFGHI.DAT x.txt", 255, key=True),
    ]


def in_parallel(failures, *jobs):
    """Runs the jobs (functions, each with machine starts of its own) at the same
    time; a start that does not end fails its job only."""
    def run(job):
        try:
            job()
        except Abort as abort:
            failures.messages.append(str(abort))
    threads = [threading.Thread(target=run, args=(job,)) for job in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def group_conversions(tools, root, failures):
    # A start that only takes the memory: it gives the ROM's IRETs (the same at
    # every start) and a live table, so that the files session can run beside
    # the live one.
    _, dump = Session(tools, root, "probe").run([], failures)
    if not dump:
        return
    in_parallel(failures, lambda: conversions_live(tools, root, failures),
                lambda: conversions_files(tools, root, failures, dump))


def conversions_live(tools, root, failures):
    live = Session(tools, root, "live")
    cases = [
        Case("MEM2DAT", "mem LIVE.DAT", 0, "LIVE.DAT"),
        Case("MEM2TXT", "Mem live.txt", 0, "LIVE.TXT"),
        Case("MEM2CSV", "memory Live.Csv", 0, "LIVE.CSV"),
        Case("MEM2REG", "MEMORY.MEM LIVE.REG", 0, "LIVE.REG"),
        Case("MEM2IVT", "mem LIVE.IVT", 0, "LIVE.IVT"),
        Case("MEM2CON", "mem con", 0, waits="none"),
        # One key a vector line: 256 waits, more than the BIOS buffer holds.
        Case("MORE", "mem con more", 0, waits="lines"),
        Case("XMEM2CON", "x.mem x.con", 0),
        Case("SPACES", "  mem \t  LIVE2.DAT  ", 0, "LIVE2.DAT"),
        Case("IVT2DAT", "LIVE.IVT BACK.DAT", 0, "BACK.DAT"),
        Case("DAT2CON", "LIVE.DAT CON", 0, waits="none"),
        Case("XMORE", "LIVE.DAT con x", 0, waits="lines"),
        *usage_cases(),
        Case("USAGEKC", "", 255, waits="prompt"),
        # The nearly full floppy takes 512 bytes of the output and then no more.
        Case("FULLTXT", "mem F.TXT", 255, "F.TXT", full_disk=True, partial="LIVE.TXT"),
        Case("FULLCSV", "mem F.CSV", 255, "F.CSV", full_disk=True, partial="LIVE.CSV"),
        Case("FULLREG", "mem F.REG", 255, "F.REG", full_disk=True, partial="LIVE.REG"),
        Case("FULLIVT", "mem F.IVT", 255, "F.IVT", full_disk=True, partial="LIVE.IVT"),
        Case("FULLDAT", "mem F.DAT", 255, "F.DAT", full_disk=True, partial="LIVE.DAT"),
        # The listing fills the disk; the runtime error report is lost with it.
        Case("FULLCON", "mem con", 101, stdout_full=True, partial="O/MEM2CON.OUT"),
    ]
    results, dump = live.run(cases, failures, setup=["KEYCOUNT.COM I"])
    if not dump:
        return
    for more, plain in (("MORE", "MEM2CON"), ("XMORE", "DAT2CON")):
        shown, listing = results[more][0].stdout, results[plain][1].stdout
        failures.check(shown == listing, f"case {more}: the console output differs from the host's listing of "
                                         f"case {plain}\n" + describe_difference(shown, listing, "console"))
    table_bytes = read_file(live.dos / "LIVE.DAT") or b""
    if failures.check(len(table_bytes) == TABLE_BYTES, "MEM2DAT wrote no table"):
        entries = vectors(table_bytes)
        failures.check(any(table_bytes), f"the live table read in {tools.machine.name} is all zero")
        failures.check(entries[0x21] != (0, 0), f"vector 21h of the live table read in {tools.machine.name} is null")
        failures.check(table_bytes == dump[:TABLE_BYTES], f"MEM2DAT differs from the table in {tools.machine.name}'s memory")
        failures.check(read_file(live.dos / "BACK.DAT") == table_bytes, "MEM2IVT then IVT2DAT changed the table")


def conversions_files(tools, root, failures, dump):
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
        Case("W1", "SYN.DAT W1.TXT", 5, host=False, before="FAILWR.COM 1"),
        # the INPUT line, after the four banner lines
        Case("W5", "SYN.DAT W5.TXT", 5, host=False, before="FAILWR.COM 5"),
        # the first listing line: not tested at once, so the close reports it;
        # the fatal error's own lines are written, the failure being taken
        Case("W3", "SYN.DAT CON", 255, host=False, before="FAILWR.COM 3"),
        # the third section echo (after seven banner and announcement lines):
        # tested at once, the run ends there and writes no table
        Case("WSECT", "SECT.IVT WSECT.DAT", 5, host=False, before="FAILWR.COM 10"),
        # Standard output left a file (FAILWR.COM F), which the program holds
        # back but hands over once the announcement is written. That write
        # refused: the report is all, before any echo or file (not the reader's
        # fatal message, where the echoes would first outgrow the buffer).
        Case("WF1", "DISP.IVT WF1.DAT", 5, host=False, before="FAILWR.COM F 1"),
        # The next write, the echoes at the end: refused there, after the table.
        Case("WF2", "SECT.IVT WF2.DAT", 5, "WF2.DAT", host=False, before="FAILWR.COM F 2"),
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
        Case("CTRL", "SYN.DAT\x01CTRL.TXT\x1f", 0, "CTRL.TXT", control=True),
        Case("SECT", "SECT.IVT SECT.DAT", 0, "SECT.DAT"),
        Case("NODAT", "NOFILE.DAT X.TXT", 255),
        Case("NOIVT", "NOFILE.IVT X.DAT", 255),
        Case("SHORT", "SHORT.DAT X.TXT", 255),
        Case("BLOCKTXT", "SYN.DAT BLOCKED.TXT", 255),
        Case("BLOCKDAT", "SYN.IVT BLOCKED.DAT", 255),
        *failed,
    ]
    results, _ = files.run(cases, failures, setup=["FAILWR.COM 0"])
    if not results:
        return
    normal = {name: results[name][1].stdout for name in ("DAT2TXT", "DAT2CON", "SECT")}  # host, no failure
    lines = lambda data, n: b"".join(data.splitlines(keepends=True)[:n])
    # The banner's lines are console lines, written through Say.
    location = check_runtime_error(results["W1"][0].stdout, b"", 5, tools, failures, "W1", direct=False)
    check_runtime_error(results["W5"][0].stdout, lines(normal["DAT2TXT"], 4), 5, tools, failures, "W5",
                        direct=True, other=location)
    failures.check(results["W3"][0].stdout == lines(normal["DAT2CON"], 2) + b"\r\nFATAL ERROR: Error closing file ",
                   "case W3: a failed listing line did not end in the fatal error of the close\n" +
                   describe_difference(results["W3"][0].stdout, lines(normal["DAT2CON"], 2) +
                                       b"\r\nFATAL ERROR: Error closing file ", "console"))
    check_runtime_error(results["WSECT"][0].stdout, lines(normal["SECT"], 9).replace(b"  SECT.DAT", b" WSECT.DAT"),
                        5, tools, failures, "WSECT",
                        direct=True, other=location)
    check_runtime_error(results["WF1"][0].stdout, b"", 5, tools, failures, "WF1", direct=True, other=location)
    check_runtime_error(results["WF2"][0].stdout, lines(normal["SECT"], 7).replace(b"    SECT.DAT", b"     WF2.DAT"),
                        5, tools, failures, "WF2", direct=True, other=location)
    failures.check(read_file(files.dos / "WF2.DAT") == read_file(files.dos / "SECT.DAT"),
                   "case WF2: the table written before the refused write is not the one of case SECT")
    failures.check(not any((files.dos / name).exists() for name in ("W1.TXT", "W5.TXT", "WSECT.DAT", "WF1.DAT")),
                   "a run that ended in the announcement created its output file")
    failures.check(read_file(files.dos / "BACK.DAT") == read_file(files.dos / "SYN.DAT"),
                   "DAT2IVT then IVT2DAT changed the synthetic table")


def check_runtime_error(shown, before, error, tools, failures, name, direct, other=None):
    """The console output of a run that ended on a failed console write: what
    came before, then "Runtime error NNN at SSSS:OOOO." with the segment the
    program ran in and the offset right after the call that found the failure:
    a 32-bit near call of one of the checking functions (direct): CheckOutput,
    EndProgram, or a console-line function that ends by jumping to CheckOutput;
    or of any function of the program."""
    shown = shown or b""
    match = re.fullmatch(re.escape(before) + rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n", shown)
    if not failures.check(match, f"case {name}: no runtime error report after the expected output\n" +
                          describe_difference(shown, before + b"Runtime error ...\r\n", "console")):
        return None
    number, segment, offset = int(match[1]), int(match[2], 16), int(match[3], 16)
    failures.check(number == error, f"case {name}: runtime error {number}, expected {error}")
    failures.check(0 < segment < 0xA000, f"case {name}: {segment:04X} is no segment of conventional memory")
    com = Path(tools.com).read_bytes()
    symbols = dict((m[2], int(m[1], 16)) for m in re.finditer(r"0x([0-9a-f]+)\s+(\w+)\(", Path(tools.com + ".map").read_text()))
    at = offset - 0x100 - 6  # the call instruction in the file: 66 E8 and a 32-bit displacement
    call = com[at:at + 2] == b"\x66\xE8" if at >= 0 else False
    target = (offset + struct.unpack_from("<i", com, at + 2)[0]) & 0xFFFF if call else None
    if direct:
        checking = ("CheckOutput", "EndProgram", "Say", "SayNow", "SayLast")
        failures.check(call and target in [symbols.get(f) for f in checking],
                       f"case {name}: {offset:04X} does not follow a call of one of {', '.join(checking)}")
    else:
        failures.check(call and 0x100 <= target < 0x100 + len(com),
                       f"case {name}: {offset:04X} does not follow a call in the program")
    if other is not None:
        failures.check(segment == other[0], f"case {name}: segment {segment:04X}, not {other[0]:04X} as before")
    return segment, offset


def alias(seg, off):
    """Another segment:offset for the same address."""
    return (seg + 1, off - 16) if off >= 16 else (seg - 1, off + 16)


def group_patch(tools, root, failures):
    probe = Session(tools, root, "probe")
    probe.run([Case("MEM2DAT", "mem LIVE.DAT", 0, "LIVE.DAT")], failures)
    live = read_file(probe.dos / "LIVE.DAT")
    if not failures.check(live is not None and len(live) == TABLE_BYTES, "MEM2DAT wrote no table"):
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
    results, _ = session.run(cases, failures)
    before = read_file(session.dos / "BEFORE.DAT")
    after = read_file(session.dos / "AFTER.DAT")
    if not failures.check(before and after, "the snapshots around the patch are missing"):
        return
    loadtime = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, *range(0x34, 0x40), 0x75}
    b, a = vectors(before), vectors(after)
    for n in range(256):
        kept = n in loadtime or n not in patches
        want = b[n] if kept else (patches[n][1], patches[n][0])
        failures.check(a[n] == want, f"vector {n:02X}h after IVT2MEM: {a[n][1]:04X}:{a[n][0]:04X}, expected "
                                     f"{want[1]:04X}:{want[0]:04X} ({'restored at the end' if kept else 'patched'})")
    shown = results.get("PATCH", (Result(None, None),))[0].stdout or b""
    failures.check(b"PATCHing current Interrupt $21 from %04X:%04X to %04X:%04X\r\n" % (seg21, off21, seg, off) in shown,
                   "IVT2MEM did not report the patch of vector 21h")
    failures.check(read_file(session.dos / "LAST.DAT") == after, "re-applying a table of unchanged vectors changed it")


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


def group_faults(tools, root, failures):
    in_parallel(failures, lambda: faults_full(tools, root, failures), lambda: faults_empty(tools, root, failures),
                lambda: faults_readonly(tools, root, failures))


def faults_full(tools, root, failures):
    full = Session(tools, root, "full")
    full.add_input("SECT.IVT", SECTIONS_IVT)
    full.add_input("HIGH.IVT", HIGH_IVT)
    cases = [
        # The usage screen ends at the line that the disk cuts short, before the key wait.
        Case("USAGE", "", 101, stdout_full=True, normal_replay=True),
        # Standard output on a file is held back: the section echoes are found
        # cut short only at the end, after the table was written, as on the host.
        # (On a device each echo is tested at once: case WSECT.)
        Case("SECTIONS", "SECT.IVT SECT.DAT", 101, "SECT.DAT", stdout_full=True, normal_replay=True),
        Case("BEFORE", "mem BEFORE.DAT", 0, "BEFORE.DAT"),
        # Each patch line is written before its vector is set: the vectors whose
        # lines the disk took are set, the next one and all after it are not.
        Case("PATCH", "HIGH.IVT mem", 101, stdout_full=True, normal_replay=True),
        # DOS only: the host's table has none of those patches (its replay had a copy).
        Case("AFTER", "mem AFTER.DAT", 0, "AFTER.DAT", host=False),
        # The log and the output on the floppy: the announcement, handed over
        # first, takes the free cluster; the close's fatal message still fits in it.
        Case("LOGFULL", "mem S.TXT", 255, "S.TXT", full_disk=True, stdout_full=True, host=False),
    ]
    results, _ = full.run(cases, failures)
    if results:
        check_fitted_patches(read_file(full.dos / "BEFORE.DAT"), read_file(full.dos / "AFTER.DAT"),
                             results["PATCH"][1].stdout, failures)
        check_fatal_after_announcement(read_file(full.dos / "O" / "LOGFULL.PRT"), "LOGFULL",
                                       ("MEMORY.MEM", "S.TXT", "MEM2TXT"), "Error closing file S.TXT", failures)



def faults_empty(tools, root, failures):
    # A disk with no room at all: DOS creates the file and takes none of its bytes.
    if tools.machine.keeps_a_full_disk_full:
        empty = Session(tools, root, "empty", room=0)
        cases = [
            Case("LIVETXT", "mem LIVE.TXT", 0, "LIVE.TXT"),
            Case("LIVECON", "mem con", 0),
            Case("NOROOM", "mem N.TXT", 255, "N.TXT", full_disk=True, partial="LIVE.TXT"),
            Case("NOROOMC", "mem con", 101, stdout_full=True, partial="O/LIVECON.OUT"),
            # The announcement finds no room: the run ends there, before its
            # output file is made (the host makes none either).
            Case("NOROOML", "mem L.TXT", 101, stdout_full=True),
        ]
        empty.run(cases, failures)
    else:
        print(f"{tools.machine.name}: a disk with no room left out: it takes bytes there all the same")


def faults_readonly(tools, root, failures):
    # A target that DOS may not write: a file of mode 0444 (on FreeDOS it has DOS's read-only
    # attribute); DOSBox and the host program run as a user whom that mode binds.
    readonly = Session(tools, root, "readonly")
    original = b"read only: this stays\r\n"
    for name, data in (("V.DAT", bytes(range(256)) * 4), ("RO.TXT", original)):
        readonly.add_input(name, data)
        (readonly.dos / name).chmod(0o444)
        (readonly.host / name).chmod(0o444)
    prefix, reason = unprivileged(readonly.dos.parent)
    if prefix is None:
        print(f"{tools.machine.name.lower()}.faults: the read-only target is not tested: {reason}")
        return
    readonly.run_as = prefix
    cases = [
        # A read-only input is read: its file is opened for reading only.
        Case("ROINPUT", "V.DAT OK.TXT", 0, "OK.TXT"),
        Case("ROTARGET", "V.DAT RO.TXT", 255, "RO.TXT"),
    ]
    results, _ = readonly.run(cases, failures)
    if not results:
        return
    check_fatal_after_announcement(results["ROTARGET"][0].stdout, "ROTARGET", ("V.DAT", "RO.TXT", "DAT2TXT"),
                                   "Unable to create file RO.TXT", failures)
    for side in (readonly.dos, readonly.host):
        target = side / "RO.TXT"
        failures.check(read_file(target) == original and target.stat().st_mode & 0o777 == 0o444,
                       f"case ROTARGET: {target} was changed")


def check_fatal_after_announcement(shown, name, announced, message, failures):
    """The console of a run that ended with the fatal error message after the
    banner and the announcement of announced (input, output, type)."""
    shown = shown or b""
    source, target, kind = (text.encode() for text in announced)
    wanted = crlf([b"INPUT  filename: " + source.rjust(12), b"OUTPUT filename: " + target.rjust(12),
                   b"Conversion Type: " + kind]) + b"\r\nFATAL ERROR: " + message.encode()
    failures.check(shown.endswith(wanted) and shown[:-len(wanted)].count(b"\r\n") == 4,
                   f"case {name}: not the banner, the announcement and the fatal error\n" +
                   describe_difference(shown, shown[:shown.find(b"INPUT")] + wanted, "console"))


# VEXTOOL.COM hands a file's bytes (and standard output's, on a file) to DOS in
# buffers of this size (machine/dos/files.cpp).
OUTPUT_BUFFER = 4096
# The writers whose output outgrows one buffer: the name, the command tail that
# writes output NAME, and whether that output is the console (on the floppy).
# The source is the live table: the run on the nearly full floppy has that as
# its current drive, where no input file lies.
BUFFERED_WRITERS = [("TXT", "mem {}.TXT", False), ("CSV", "mem {}.CSV", False),
                    ("REG", "mem {}.REG", False), ("IVT", "mem {}.IVT", False), ("CON", "mem con", True)]


def buffer_rooms(size):
    """The room of a nearly full floppy for each state of the output buffer when
    the disk runs out, for an output of size bytes: in the middle of the first
    full buffer, which a write that did not fit made the program hand over
    (overflowed); just at its end, so that the next buffer finds no room at all
    (exactly); inside the last, partly filled buffer, which the close hands over
    (closing: a whole number of 512-byte clusters must end inside it, or the
    state cannot happen for this size). Returns {state: room}."""
    rooms = {"overflowed": OUTPUT_BUFFER // 2, "exactly": OUTPUT_BUFFER}
    closing = (size - 1) // FLOPPY_ROOM * FLOPPY_ROOM
    if closing > size // OUTPUT_BUFFER * OUTPUT_BUFFER:
        rooms["closing"] = closing
    return rooms


def group_fulldisk(tools, root, failures):
    """Each writer's output on a nearly full floppy, for each state of the output
    buffer when the disk runs out: the floppy holds exactly the first bytes it had
    room for, and the run ends as on any full disk (the close's fatal error for
    a file, the runtime error for the console)."""
    sizes = Session(tools, root, "sizes")
    cases = [Case(f"R{writer}", tail.format("R"), 0, None if console else f"R.{writer}")
             for writer, tail, console in BUFFERED_WRITERS]
    if not sizes.run(cases, failures)[0]:
        return

    def output_size(session, writer, console):
        return len(read_file(session.host / (f"O/R{writer}.OUT" if console else f"R.{writer}")) or b"")

    by_room = {}
    for writer, _, console in BUFFERED_WRITERS:
        rooms = buffer_rooms(output_size(sizes, writer, console))
        if "closing" not in rooms:
            print(f"{tools.machine.name}: {writer} left out with the disk full in its last buffer: "
                  f"{output_size(sizes, writer, console)} bytes leave no whole cluster there")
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
                              None if console else f"F.{writer}", full_disk=not console, stdout_full=console,
                              partial=reference))
        if not session.run(cases, failures)[0]:
            return
        for writer, state in runs:
            # The room must end where the state says (the live table is the
            # same from one start of the machine to the next, and so the sizes).
            console = next(c for w, _, c in BUFFERED_WRITERS if w == writer)
            whole = output_size(session, writer, console)
            want = {"overflowed": room < OUTPUT_BUFFER < whole, "exactly": room == OUTPUT_BUFFER < whole,
                    "closing": whole // OUTPUT_BUFFER * OUTPUT_BUFFER < room < whole}[state]
            failures.check(want, f"room {room} for {writer} ({whole} bytes): not the state {state}")

    # One machine start per room, all at the same time.
    in_parallel(failures, *(lambda room=room, runs=runs: fill(room, runs) for room, runs in sorted(by_room.items())))


def check_fitted_patches(before, after, normal, failures):
    """After IVT2MEM with its console output on the nearly full floppy: exactly the
    vectors whose patch lines lie whole in what the floppy took are set."""
    if not failures.check(before and after and normal, "case PATCH: the snapshots or the normal output are missing"):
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
    failures.check(count == len(HIGH_VECTORS), f"case PATCH: {count} patch lines in the normal output, "
                                               f"expected {len(HIGH_VECTORS)}")
    failures.check(0 < len(fitted) < count, f"case PATCH: {len(fitted)} of {count} patch lines fit on the floppy: "
                                            f"the case does not stop in the middle of the patches")
    b, a = vectors(before), vectors(after)
    wrong = [f"  vector {n:02X}h: {a[n][1]:04X}:{a[n][0]:04X}, expected {fitted.get(n, b[n])[1]:04X}:"
             f"{fitted.get(n, b[n])[0]:04X} ({'its patch line fitted' if n in fitted else 'not patched'})"
             for n in range(256) if a[n] != fitted.get(n, b[n])]
    failures.check(not wrong, f"case PATCH: {len(wrong)} vectors afterwards not as the lines that fitted say\n" +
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

    if tools.keep:
        root = Path(tools.keep).resolve()
        shutil.rmtree(root, ignore_errors=True)
        root.mkdir(parents=True)
    else:
        root = Path(tempfile.mkdtemp(prefix=f"vextool-{label}-"))
    failures = Failures()
    try:
        {"conversions": group_conversions, "patch": group_patch, "faults": group_faults,
         "fulldisk": group_fulldisk}[tools.group](
            tools, root, failures)
    except Abort as abort:
        failures.messages.append(str(abort))
    if failures.messages:
        for message in failures.messages:
            print("FAIL:", message)
        print(f"{len(failures.messages)} failure(s); the files are in {root}")
        return 1
    if not tools.keep:
        shutil.rmtree(root)
    print(f"{label}: all cases agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
