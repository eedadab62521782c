#!/usr/bin/env python3
"""VEXMAP.COM on a DOS guest, and vexmap on that guest's memory.

In one session of the guest (DOSBox, or FreeDOS under QEMU): VEXMAP.COM lists
the owners of the live table, shows its help (/?), lists a .DAT file saved by
VEXTOOL.COM, and refuses four words with exit code 255; the table is saved
before and after it, and must not have changed (VEXMAP sets no vector). Then
the guest's memory is taken (DUMPMEM.COM on DOSBox, HOLD.COM on FreeDOS) and
vexmap, on that memory, must list every vector with the same owner and chain
as VEXMAP.COM did, and the same memory blocks (the program that runs at each
moment named as itself). On FreeDOS vexmap also reads the guest's RAM file
while the guest runs (held), as its live machine.

Usage: vexmap_guest.py --machine dosbox|freedos --vexmap VEXMAP.COM --vextool VEXTOOL.COM
                       --snapshot DUMPMEM.COM|HOLD.COM --host vexmap
                       [--dosbox DOSBOX | --floppy FREEDOS.IMG --poweroff POWEROFF.COM]
Exit code 77 (skipped) when the machine's tools are not installed.
"""
# SPDX-License-Identifier: MIT
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from vextest import SKIPPED, dosbox, freedos, support
HOST_TIMEOUT = 30


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def lines_of(name, data):
    if not data.endswith(b"\r\n") or re.search(rb"(?<!\r)\n", data):
        fail(f"{name}: a line without CR LF")
    return data.decode("latin-1").split("\r\n")[:-1]


def body(lines, running):
    """The vector lines and the block list, the running program's name made
    one word and the columns one space (each listing names the program that
    ran when it was taken); of the line that says how the chain was found
    (by DOS in the guest, in memory on the host) only the first block."""
    start = lines.index("INT  VECTOR     OWNER     HANDLER AND ITS CHAIN")
    out = []
    for line in lines[start:]:
        if line.startswith("MEMORY BLOCKS: "):
            line = "first block " + re.search(r"first block ([0-9A-F]{4})", line + "first block ????")[1]
        out.append(re.sub(" +", " ", re.sub(r"\b" + running + r"\b", "RUNNING", line)))
    return out


def host(program, memory, work, *args, machine=None):
    env = dict(os.environ, HOME=str(work), XDG_STATE_HOME=str(work / "state"))
    env.pop("VEXTOOL_MACHINE", None)
    if machine is not None:
        env["VEXTOOL_MACHINE"] = str(machine)
    run = support.bounded([program, *map(str, args)], HOST_TIMEOUT, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        fail(f"vexmap {' '.join(map(str, args))}: exit code {run.returncode}: {run.stdout[-300:]!r}")
    return run.stdout


def main():
    parser = argparse.ArgumentParser()
    for option in ("--machine", "--vexmap", "--vextool", "--snapshot", "--host"):
        parser.add_argument(option, required=True)
    parser.add_argument("--dosbox")
    parser.add_argument("--floppy")
    parser.add_argument("--poweroff")
    a = parser.parse_args()

    why = dosbox.missing(a.dosbox) if a.machine == "dosbox" else freedos.guest_missing(a.floppy)
    if why:
        print("SKIPPED: " + why)
        return SKIPPED

    work = Path(tempfile.mkdtemp(prefix="vexmap-guest-"))
    try:
        files = work / "files"
        files.mkdir()
        for path in (a.vexmap, a.vextool, a.snapshot):
            shutil.copy(path, files / Path(path).name)
        batch = ["VEXTOOL mem BEFORE.DAT", "VEXMAP > MAP.TXT", "VEXMAP /? > HELP.TXT",
                 "VEXMAP BEFORE.DAT > MAPDAT.TXT", "VEXMAP A.DAT B.DAT C.IVT D > TWO.TXT",
                 "IF ERRORLEVEL 255 ECHO 255> TWOCODE.TXT", "VEXTOOL mem AFTER.DAT"]
        live_listing = {}
        if a.machine == "dosbox":
            machine = dosbox.DOSBox(a.dosbox)
            memory = machine.run(files, [*batch, "DUMPMEM.COM"], work)
            snapshot_name = "DUMPMEM"
        else:
            ram = work / "RAM.BIN"

            def on_hold(n):
                live_listing[n] = host(a.host, None, work, machine=ram)

            done = freedos.boot(a.floppy, files, [*batch, "HOLD.COM 1"], work, a.poweroff, on_hold=on_hold)
            memory = done.held.get(1, b"")
            snapshot_name = "HOLD"
        if not memory:
            fail("no memory was taken of the guest")

        def read(name):
            path = files / name
            if not path.is_file():
                fail(f"{name} was not written in the guest")
            return path.read_bytes()

        if read("BEFORE.DAT") != read("AFTER.DAT"):
            fail("the live table changed while VEXMAP.COM ran")
        guest = lines_of("MAP.TXT", read("MAP.TXT"))
        if guest[1] != "Machine: this PC" or not guest[4].startswith("Chain:   by INT 21h function 52h"):
            fail(f"MAP.TXT's header: {guest[:6]}")
        help_lines = lines_of("HELP.TXT", read("HELP.TXT"))
        if "Usage: VEXMAP [mem | FILE.DAT]" not in help_lines:
            fail(f"HELP.TXT: {help_lines}")
        dat = lines_of("MAPDAT.TXT", read("MAPDAT.TXT"))
        if dat[2] != "Vectors: file BEFORE.DAT" or body(dat, "VEXMAP") != body(guest, "VEXMAP"):
            fail("VEXMAP BEFORE.DAT does not list as VEXMAP did")
        if read("TWOCODE.TXT").strip() != b"255" or b"FATAL ERROR: two sources and an undo file at most" not in read("TWO.TXT"):
            fail(f"four words: {read('TWO.TXT')!r}")

        dump = work / "guest.bin"
        dump.write_bytes(memory)
        listed = lines_of("vexmap", host(a.host, memory, work, dump))
        if body(listed, snapshot_name) != body(guest, "VEXMAP"):
            for ours, theirs in zip(body(listed, snapshot_name), body(guest, "VEXMAP")):
                if ours != theirs:
                    print(f"vexmap:     {ours}\nVEXMAP.COM: {theirs}")
            fail("vexmap on the guest's memory does not name the owners VEXMAP.COM named")
        for n, data in live_listing.items():
            live = lines_of("vexmap (RAM file)", data)
            if not live[1].startswith("Machine: memory image ") or body(live, "HOLD") != body(guest, "VEXMAP"):
                fail("vexmap on the running guest's RAM file does not name the owners VEXMAP.COM named")
        heads = guest.index("INT  VECTOR     OWNER     HANDLER AND ITS CHAIN")
        owners = sorted({line[16:24].strip() for line in guest[heads + 2:heads + 258]})
        print(f"PASSED on {a.machine}: owners {owners}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
