#!/usr/bin/env python3
"""VEXMAP's undo file, made and applied where resident programs really run.

One start of the guest (DOSBox with its own DOS, or FreeDOS under QEMU). In
it: VEXTOOL saves the table (BEFORE.DAT), the resident test programs are
loaded (TSRIISP, TSRJMP, TSRHIGH loaded high, TSRGONE), VEXMAP.COM compares
BEFORE.DAT with the live table and writes UNDO.IVT, VEXTOOL.COM applies it to
the live table, and VEXMAP.COM compares again: only the vectors the file says
it could not set back may still differ. Then TSRIISP and TSRJMP are loaded
once more and the guest's memory is taken (DUMPMEM.COM on DOSBox; HOLD.COM on
FreeDOS, which holds the running guest). The host's vexmap compares the memory
taken before the programs with it and writes an undo file, which vextool
applies to that memory (on FreeDOS: the guest's RAM file while the guest runs,
so the live table of a running guest; on DOSBox: a copy of the dump); vexmap
then finds only the vectors the file could not set back. On FreeDOS the guest
runs on: VEXMAP.COM there sees the host's undo, and its listing still names
the resident programs' blocks.

Usage: undo_test.py --machine dosbox|freedos --programs DIR --vexmap VEXMAP.COM
       --vextool VEXTOOL.COM --host-vexmap vexmap --host-vextool vextool
       [--dosbox DOSBOX] [--floppy FREEDOS.IMG]
DIR holds the resident programs and DUMPMEM.COM, HOLD.COM and POWEROFF.COM.
Exit code 77 (skipped) when the machine's tools are not there.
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
from vextest.dos_session import floppy_image

HOST_TIMEOUT = 30
TSRS = ["TSRIISP.COM", "TSRJMP.COM", "LH TSRHIGH.COM", "TSRGONE.COM"]
AGAIN = ["TSRIISP.COM", "TSRJMP.COM"]
RESIDENT = ["TSRIISP", "TSRJMP", "TSRHIGH"]  # the blocks that stay
HELD_BYTES = 0x110000


class Failed(Exception):
    pass


# Other names of BEFORE.DAT in the guest's current directory, as a user may type them.
SOURCE_SPELLINGS = [".\\before.dat", "./BEFORE.DAT"]

def lines_of(name, data):
    if not data.endswith(b"\r\n") or re.search(rb"(?<!\r)\n", data):
        raise Failed(f"{name}: a line without CR LF: {data[-200:]!r}")
    return data.decode("latin-1").split("\r\n")[:-1]


def changed(name, data):
    """The vector numbers of a comparison's lines, and its last line's count."""
    lines = lines_of(name, data)
    numbers = [int(line[1:3], 16) for line in lines if re.match(r"\$[0-9A-F]{2}  [0-9A-F]{4}:", line)]
    match = re.fullmatch(r"(\d+) of 256 vectors differ", lines[-1]) if lines else None
    if not match or int(match[1]) != len(numbers):
        raise Failed(f"{name}: the count does not match the lines: {lines[-3:]}")
    return numbers


def undo_file(name, data):
    """The vectors an undo file sets back and those it says it cannot, after
    checking that every line is one VEXTOOL's reader takes as meant."""
    set_back, barred = [], []
    for line in lines_of(name, data):
        if line.startswith("Int") and re.fullmatch(r"Int[0-9A-F]{2}=[0-9A-F]{4}:[0-9A-F]{4}", line):
            set_back.append(int(line[3:5], 16))
        elif line.startswith("; $") and ": not set back: " in line:
            barred.append(int(line[3:5], 16))
        elif not (line.startswith(";") or line == "[Patches2VectorTable]"):
            raise Failed(f"{name}: a line VEXTOOL would act on: {line!r}")
    return set_back, barred


def host(program, work, *args, machine=None, codes=(0,)):
    env = dict(os.environ, HOME=str(work), XDG_STATE_HOME=str(work / "state"))
    env.pop("VEXTOOL_MACHINE", None)
    if machine is not None:
        env["VEXTOOL_MACHINE"] = str(machine)
    run = support.bounded([str(program), *map(str, args)], HOST_TIMEOUT, env=env, cwd=work,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    if run.returncode not in codes:
        raise Failed(f"{Path(program).name} {' '.join(map(str, args))}: exit code {run.returncode}: {run.stdout[-300:]!r}")
    return run.stdout


def host_undo(a, work, before, machine):
    """The host's round on the memory machine (an image or a running guest's RAM
    file): compare, undo, compare again. Returns what the undo could not set back."""
    diff = host(a.host_vexmap, work, before, "mem", "HOSTUNDO.IVT", machine=machine, codes=(1,))
    numbers = changed("vexmap's comparison", diff)
    set_back, barred = undo_file("HOSTUNDO.IVT", (work / "HOSTUNDO.IVT").read_bytes())
    if sorted(set_back + barred) != numbers or not set_back:
        raise Failed(f"the host's undo file covers {set_back} + {barred}, the comparison {numbers}")
    applied = host(a.host_vextool, work, "hostundo.ivt", "mem", machine=machine)
    patched = sorted(int(n, 16) for n in re.findall(rb"PATCHing current Interrupt \$([0-9A-F]{2})", applied))
    if patched != set_back:
        raise Failed(f"vextool patched {patched}, the file sets back {set_back}")
    left = changed("vexmap after the undo", host(a.host_vexmap, work, before, "mem", machine=machine, codes=(0, 1)))
    if left != barred:
        raise Failed(f"after the host's undo {left} still differ, the file names {barred}")
    return barred


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--machine", choices=["dosbox", "freedos"], required=True)
    for option in ("--programs", "--vexmap", "--vextool", "--host-vexmap", "--host-vextool"):
        parser.add_argument(option, required=True)
    parser.add_argument("--dosbox")
    parser.add_argument("--floppy")
    a = parser.parse_args()
    for option in ("programs", "vexmap", "vextool", "host_vexmap", "host_vextool"):
        setattr(a, option, Path(getattr(a, option)).resolve())

    why = dosbox.missing(a.dosbox) if a.machine == "dosbox" else freedos.guest_missing(a.floppy)
    if why:
        print("SKIPPED: " + why)
        return SKIPPED

    work = Path(tempfile.mkdtemp(prefix="vexmap-undo-"))
    try:
        files = work / "files"
        files.mkdir()
        snapshot = "DUMPMEM.COM" if a.machine == "dosbox" else "HOLD.COM"
        for path in [a.vexmap, a.vextool, a.programs / snapshot,
                     *(a.programs / t.split()[-1] for t in TSRS)]:
            shutil.copy(path, files / path.name)
        kind = dosbox.DOSBox if a.machine == "dosbox" else freedos.FreeDOS
        home, spare = kind.home, kind.spare
        take = (lambda n: ["DUMPMEM.COM", f"REN MEMDUMP.BIN SNAP{n}.BIN"]) if a.machine == "dosbox" \
            else (lambda n: [f"HOLD.COM {n}"])
        batch = ["VEXTOOL mem BEFORE.DAT", *take(0)]
        batch += [f"{t} > R{i}.TXT" for i, t in enumerate(TSRS, 1)]
        batch += ["VEXMAP BEFORE.DAT mem UNDO.IVT > DIFF.TXT",
                  # One file per test: the shell makes the file of an IF line also when
                  # the condition does not hold.
                  "IF ERRORLEVEL 1 ECHO DIFFER> CODE1.TXT", "IF ERRORLEVEL 2 ECHO TROUBLE> CODE2.TXT",
                  # The saved table under other spellings of its name: never the undo file.
                  *(f"VEXMAP BEFORE.DAT mem {name} > SAME{i}.TXT" for i, name in enumerate(SOURCE_SPELLINGS)),
                  # An undo file cut short by a full disk is not left: its last line,
                  # cut off, would set a vector to a wrong value.
                  f"{spare}:", f"{home}:\\VEXMAP {home}:\\BEFORE.DAT mem CUT.IVT > {home}:\\CUT.TXT",
                  # (The file of an IF line's redirection is made either way: it is empty
                  # where the file was not left.)
                  f"IF EXIST CUT.IVT ECHO LEFT> {home}:\\LEFT.TXT", f"{home}:",
                  "VEXTOOL UNDO.IVT mem > APPLY.TXT",
                  "VEXMAP BEFORE.DAT mem > AFTER.TXT"]
        batch += [f"{t} > A{i}.TXT" for i, t in enumerate(AGAIN, 1)]
        batch += [*take(1), "VEXMAP BEFORE.DAT mem > LIVE.TXT", "VEXMAP > MAP.TXT"]

        host_barred = None
        floppy = work / "FULL.IMG"
        floppy.write_bytes(floppy_image(1))  # room for 512 bytes
        if a.machine == "dosbox":
            dosbox.DOSBox(a.dosbox).run(files, batch, work, floppy)
            memory = {n: (files / f"SNAP{n}.BIN").read_bytes() for n in (0, 1) if (files / f"SNAP{n}.BIN").is_file()}
        else:
            ram = work / "RAM.BIN"
            faults = []

            def on_hold(n):
                # The guest waits in HOLD.COM n; its RAM file is its live memory.
                nonlocal host_barred
                if n == 0:
                    (work / "BEFORE.BIN").write_bytes(ram.read_bytes()[:HELD_BYTES])
                    return
                try:
                    host_barred = host_undo(a, work, work / "BEFORE.BIN", ram)
                except Failed as e:
                    faults.append(str(e))

            done = freedos.boot(a.floppy, files, batch, work, a.programs / "POWEROFF.COM", spare=floppy,
                                on_hold=on_hold)
            if faults:
                raise Failed(faults[0])
            memory = done.held
        if sorted(memory) != [0, 1]:
            raise Failed(f"memory images taken: {sorted(memory)}")

        def read(name):
            path = files / name
            if not path.is_file():
                raise Failed(f"{name} was not written in the guest")
            return path.read_bytes()

        # The guest's own round: VEXMAP.COM's comparison, its undo file, VEXTOOL.COM applying it.
        code = (read("CODE1.TXT") + read("CODE2.TXT")).split()
        if code != [b"DIFFER"]:
            raise Failed(f"VEXMAP BEFORE.DAT mem UNDO.IVT: exit code {code}, not 1 (DIFFER: the tables differ)")
        numbers = changed("DIFF.TXT", read("DIFF.TXT"))
        set_back, barred = undo_file("UNDO.IVT", read("UNDO.IVT"))
        if sorted(set_back + barred) != numbers or not set_back:
            raise Failed(f"UNDO.IVT covers {set_back} + {barred}, DIFF.TXT {numbers}")
        for i, name in enumerate(SOURCE_SPELLINGS):
            said = read(f"SAME{i}.TXT")
            if not said.endswith(b"\r\nFATAL ERROR: the undo file would replace a source: " + name.encode()):
                raise Failed(f"VEXMAP BEFORE.DAT mem {name}: {said[-200:]!r}")
        if len(read("BEFORE.DAT")) != 1024:
            raise Failed("BEFORE.DAT was written over")
        cut, left = read("CUT.TXT"), b"LEFT" in read("LEFT.TXT")
        if not cut.endswith(b"\r\nFATAL ERROR: Error closing file CUT.IVT") or left:
            raise Failed(f"VEXMAP on a full disk: {cut[-120:]!r}, the undo file {'left' if left else 'removed'}")
        applied = read("APPLY.TXT")
        patched = sorted(int(n, 16) for n in re.findall(rb"PATCHing current Interrupt \$([0-9A-F]{2})", applied))
        if patched != set_back or b"ERROR" in applied:
            raise Failed(f"VEXTOOL.COM patched {patched}, UNDO.IVT sets back {set_back}: {applied[-300:]!r}")
        left = changed("AFTER.TXT", read("AFTER.TXT"))
        if left != barred:
            raise Failed(f"after VEXTOOL.COM applied UNDO.IVT {left} still differ; the file names {barred}")

        if a.machine == "dosbox":
            # The host's round on an image of the guest: a copy of the last dump as the machine.
            (work / "BEFORE.BIN").write_bytes(memory[0])
            machine = work / "machine.img"
            machine.write_bytes(memory[1])
            host_barred = host_undo(a, work, work / "BEFORE.BIN", machine)
        else:
            # The guest ran on after the host's undo of its RAM: VEXMAP.COM sees it,
            # and the resident programs are still where they were.
            live = changed("LIVE.TXT", read("LIVE.TXT"))
            if not set(live) <= set(host_barred) | set(barred):
                raise Failed(f"the guest still finds {live} changed after the host's undo ({host_barred})")
            blocks = read("MAP.TXT").decode("latin-1")
            missing = [name for name in RESIDENT if not re.search(rf"\r\n[0-9A-F]{{4}}  [MZ]  .*  {name} ", blocks)]
            if missing:
                raise Failed(f"the guest's listing after the undo has no blocks of {missing}")
        print(f"PASSED on {a.machine}: the guest's undo set back {[f'{n:02X}' for n in set_back]}, "
              f"left {[f'{n:02X}' for n in barred]}; the host's left {[f'{n:02X}' for n in host_barred]}")
        return 0
    except Failed as e:
        print(f"FAILED: {e} (work directory {work} kept)")
        work = None
        return 1
    finally:
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
