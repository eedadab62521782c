#!/usr/bin/env python3
"""Dumps of a real BIOS as the host program's machine.

QEMU boots its own BIOS (SeaBIOS) with no disk. Once the BIOS reports that
there is nothing to boot, its vector table is complete; the guest is stopped
and its memory dumped with the monitor commands of docs/memory-dumps.md, both ways:
pmemsave (a raw image) and dump-guest-memory (an ELF core). vextool must list
the same table from both, the table must be that BIOS's, and the core must
refuse a patch; a compressed dump (dump-guest-memory -z) must be refused. A
core of the first 4 KiB alone (dump-guest-memory FILE 0 0x1000) holds the
same table; it is also the real core in the seed corpus of the ELF core
reader's fuzz target (tests/fuzz/corpus/elf_core/qemu_bios_first_page, kept
from a run with --seed; tests/fuzz/elf_core_seeds.cpp writes the other seeds).

Usage: qemu_bios_dump.py VEXTOOL [--seed FILE] (--seed keeps the core of the
first 4 KiB as FILE). Exit code 77 (skipped) when QEMU is not
installed (Debian: apt-get install qemu-system-x86).
"""
# SPDX-License-Identifier: MIT
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import time

from vextest import SKIPPED
from vextest.qemu import Monitor, wait_for_bios
from vextest.support import host_output, listing_vectors

BOOT_DEADLINE = 30.0   # seconds from "cont" to the BIOS giving up on booting
COMMAND_DEADLINE = 20.0
def take_dumps(qemu, work):
    raw = os.path.join(work, "pmemsave.bin")
    core = os.path.join(work, "guest.core")
    compressed = os.path.join(work, "guest.kdump")
    first_page = os.path.join(work, "first-page.core")
    qmp = os.path.join(work, "qmp.sock")
    bios_log = os.path.join(work, "bios.log")
    qemu_log = open(os.path.join(work, "qemu.log"), "w+b")
    process = subprocess.Popen(
        [qemu, "-S", "-accel", "tcg", "-display", "none", "-nodefaults",
         "-vga", "std", "-global", "VGA.vgamem_mb=1", "-m", "4", "-no-reboot",
         "-chardev", "file,id=bios,path=" + bios_log,
         "-device", "isa-debugcon,iobase=0x402,chardev=bios",
         "-qmp", "unix:%s,server=on,wait=off" % qmp],
        stdin=subprocess.DEVNULL, stdout=qemu_log, stderr=subprocess.STDOUT)
    try:
        monitor = Monitor(qmp, process, COMMAND_DEADLINE)
        started = time.monotonic()
        monitor.execute("cont")
        wait_for_bios(bios_log, process, BOOT_DEADLINE)
        boot = time.monotonic() - started
        monitor.execute("stop")
        monitor.human('pmemsave 0 0x110000 "%s"' % raw)
        monitor.human("dump-guest-memory %s" % core)
        monitor.human("dump-guest-memory %s 0 0x1000" % first_page)
        try:
            monitor.human("dump-guest-memory -z %s" % compressed)
        except RuntimeError as error:  # a QEMU built without zlib
            print("no compressed dump: %s" % error)
            compressed = None
        monitor.execute("quit")
        process.wait(timeout=COMMAND_DEADLINE)
        return raw, core, compressed, first_page, boot
    except Exception:
        process.kill()
        process.wait()
        qemu_log.seek(0)
        print("QEMU's output:\n" + qemu_log.read().decode(errors="replace"))
        raise
    finally:
        qemu_log.close()


# vextool(program, cwd, machine, *args): exit code and output, which must be ASCII.
vextool = functools.partial(host_output, timeout=COMMAND_DEADLINE, encoding="ascii")


def main():
    program = os.path.abspath(sys.argv[1])
    seed = os.path.abspath(sys.argv[3]) if sys.argv[2:3] == ["--seed"] else None
    qemu = shutil.which("qemu-system-i386") or shutil.which("qemu-system-x86_64")
    if qemu is None:
        print("SKIPPED: QEMU is not installed (Debian: apt-get install qemu-system-x86)")
        return SKIPPED
    work = tempfile.mkdtemp(prefix="vextool-qemu-")
    try:
        raw, core, compressed, first_page, boot = take_dumps(qemu, work)
        print("%s: the BIOS was ready after %.2f s" % (os.path.basename(qemu), boot))
        with open(raw, "rb") as f:
            raw_bytes = f.read()
        with open(core, "rb") as f:
            assert f.read(4) == b"\x7fELF", "dump-guest-memory wrote no ELF core"
        assert len(raw_bytes) == 0x110000, len(raw_bytes)

        code, from_raw = vextool(program, work, raw, "mem", "con")
        assert code == 0, (code, from_raw)
        code, from_core = vextool(program, work, core, "mem", "con")
        assert code == 0, (code, from_core)
        assert from_raw == from_core, "the two dumps list differently:\n%s\n---\n%s" % (from_raw, from_core)
        code, out = vextool(program, work, core, "mem", "table.dat")
        assert code == 0, out
        with open(os.path.join(work, "TABLE.DAT"), "rb") as f:
            assert f.read() == raw_bytes[:1024], "the core's vector table is not the raw dump's"
        code, out = vextool(program, work, first_page, "mem", "page.dat")
        assert code == 0, out
        with open(os.path.join(work, "PAGE.DAT"), "rb") as f:
            assert f.read() == raw_bytes[:1024], "the first page's vector table is not the raw dump's"

        # The BIOS's own vectors: its handlers in F000 for the hardware and
        # BIOS services, the video BIOS (an option ROM at C000) for INT 10h,
        # and its default handler, an IRET, for the vectors it does not serve.
        table = listing_vectors(from_core)
        for n in (0x08, 0x09, 0x0E, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x19, 0x1A):
            segment, offset, _ = table[n]
            assert segment == 0xF000 and offset != 0, "INT %02Xh = %04X:%04X" % (n, segment, offset)
        assert table[0x10][0] == 0xC000, "INT 10h = %04X:%04X" % table[0x10][:2]
        irets = [n for n, (s, _, markers) in table.items() if "IRET" in markers and s == 0xF000]
        assert len(irets) >= 16, "only %d vectors point at an IRET in F000" % len(irets)
        for n in (0x08, 0x10, 0x13):
            print("INT %02Xh = %04X:%04X" % ((n,) + table[n][:2]))
        print("%d vectors point at the BIOS's IRET" % len(irets))

        with open(os.path.join(work, "P.IVT"), "wb") as f:
            f.write(b"Int60=1234:5678\r\n")
        code, out = vextool(program, work, core, "p.ivt", "mem")
        assert code == 255 and out.endswith(": read-only: vector 60h NOT set"), (code, out)

        # A compressed dump holds no plain memory: refused, not listed as garbage.
        if compressed is not None:
            code, out = vextool(program, work, compressed, "mem", "con")
            assert code == 255 and out.endswith(": a compressed kdump file, not memory: dump without -z, -l or -s"), \
                (code, out)
        if seed is not None:
            shutil.copyfile(first_page, seed)
        print("PASSED: raw and ELF dumps list the same BIOS vector table")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
