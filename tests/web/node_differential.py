"""web.node: the page's module in node against the Linux program, case by
case: every conversion, the patch, the failures, on the simulated PC and on
the images the suite makes (a raw dump, ELF cores, damaged and foreign
dumps, and sparse dumps of 2 GiB, of which the page must read only what the
table needs). A case passes when both give the same exit code and standard
output and write the same files, byte for byte; a patch must leave the same
memory. The page's whole chain for a source (the listing and every
download) is compared with the Linux runs of the same commands, and its
comparison of two sources (two dumps, a table and a dump, ...) with
`vexmap OLD NEW` and the undo file of `vexmap OLD NEW UNDO.IVT`.

Usage: node_differential.py LINUX_VEXTOOL WEB_BUILD [--only NAME...] [--corrupt]
       node_differential.py LINUX_VEXTOOL WEB_BUILD --self-check

--corrupt changes one byte of what the module wrote before the comparison;
--self-check runs one case so, in a process of its own, and passes only when
that run fails: a comparison that cannot fail is found.
"""
# SPDX-License-Identifier: MIT

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

here = Path(__file__).resolve().parent
from vextest.sample_pc import make_sample
from vextest.support import bounded, first_difference, host_environment
from web_common import need_page, web_environment

NODE_TIMEOUT = 240  # the whole plan; a guard, not a measure of speed
GIB2 = 2 << 30
# The most of a 2 GiB dump the page may read: the real-mode span, its
# headers and the read-ahead of each piece.
MOST_READ = 0x10FFF0 + 4 * 65536
FORMATS = ["DAT", "IVT", "TXT", "CSV", "REG"]


def elf_core(segments, cls=64):
    """An ELF core of a PC: segments are (physical address, file bytes or a
    length of file bytes left as a hole, memory size); the file bytes follow
    the headers in order."""
    header_size, ph_size = (64, 56) if cls == 64 else (52, 32)
    offset = header_size + ph_size * len(segments)
    programs, data = b"", []
    for paddr, content, memsz in segments:
        size = content if isinstance(content, int) else len(content)
        if cls == 64:
            programs += struct.pack("<IIQQQQQQ", 1, 7, offset, 0, paddr, size, memsz, 0)
        else:
            programs += struct.pack("<IIIIIIII", 1, offset, 0, paddr, size, memsz, 7, 0)
        data.append((offset, content))
        offset += size
    if cls == 64:
        head = struct.pack("<HHIQQQIHHHHHH", 4, 62, 1, 0, header_size, 0, 0, header_size, ph_size,
                           len(segments), 0, 0, 0)
    else:
        head = struct.pack("<HHIIIIIHHHHHH", 4, 3, 1, 0, header_size, 0, 0, header_size, ph_size,
                           len(segments), 0, 0, 0)
    return b"\x7fELF" + bytes([2 if cls == 64 else 1, 1, 1]) + bytes(9) + head + programs, data, offset


def write_elf(path, segments, cls=64):
    """Writes the core, holes sparse."""
    head, data, end = elf_core(segments, cls)
    with open(path, "wb") as f:
        f.write(head)
        for offset, content in data:
            if not isinstance(content, int):
                f.seek(offset)
                f.write(content)
        f.truncate(end)


def small_dos(memory):
    """The memory with a small DOS in it, as VEXMAP finds one without a
    processor to ask: the list of lists at 00DA:0006 with the NUL device header
    in it, and a chain of memory blocks (DOS's, a shell, a resident program,
    free memory up to 9FFF); INT 60h points into the resident program."""
    m = bytearray(memory)
    lol = 0xDA * 16 + 6
    m[lol - 2:lol] = struct.pack("<H", 0x0100)
    nul = lol + 0x22
    m[nul + 4:nul + 6] = struct.pack("<H", 0x8004)
    m[nul + 10:nul + 18] = b"NUL     "

    def block(segment, kind, owner, size, name):
        m[segment * 16:segment * 16 + 16] = kind + struct.pack("<HH", owner, size) + bytes(3) + name.ljust(8, b"\0")
        return segment + size + 1

    s = block(0x0100, b"M", 0x0008, 0x08FF, b"SD")
    s = block(s, b"M", s + 1, 0x0100, b"COMMAND")
    tsr = s
    s = block(s, b"M", s + 1, 0x0080, b"TSRA")
    block(s, b"Z", 0x0000, 0x9FFF - s - 1, b"")
    m[0x60 * 4:0x60 * 4 + 4] = struct.pack("<HH", 0x0010, tsr + 1)
    m[(tsr + 1) * 16 + 0x10] = 0xFB  # the handler's first byte
    return bytes(m)


class Sized:
    """An input file of size bytes that begins with head, the rest a hole
    (sparse), for tables far larger than the page may read."""

    def __init__(self, head, size):
        self.head, self.size = head, size

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.head)
            f.truncate(self.size)


def write_input(path, data):
    if isinstance(data, Sized):
        data.write(path)
    else:
        Path(path).write_bytes(data)


class Machine:
    """A machine file the case directory gets under name (None: the default
    simulated PC), made by make(path)."""

    def __init__(self, name, make):
        self.name, self.make = name, make


def machines(sample, simulated):
    def raw(data):
        return lambda path: Path(path).write_bytes(data)

    def sparse_raw(path):
        with open(path, "wb") as f:
            f.write(sample)
            f.truncate(GIB2)

    return {
        "sim": Machine(None, None),
        "raw": Machine("PC.IMG", raw(sample)),
        "dos": Machine("DOS.IMG", raw(small_dos(simulated))),
        # Another dump of the same name as "raw", for a comparison of the two.
        "dos as PC.IMG": Machine("PC.IMG", raw(small_dos(simulated))),
        "elf": Machine("core.elf", lambda p: write_elf(p, [(0, sample, len(sample))])),
        "elf32": Machine("core32.elf", lambda p: write_elf(p, [(0, sample[:0xA0000], 0xA0000),
                                                              (0xF0000, sample[0xF0000:], 0x10000)], cls=32)),
        "big raw": Machine("big.img", sparse_raw),
        # The low memory after a hole of 2 GiB that holds memory above 4 GiB.
        "big elf": Machine("big.elf", lambda p: write_elf(p, [(0x100000000, GIB2, GIB2), (0, sample, len(sample))])),
        "empty": Machine("empty.img", raw(b"")),
        "short": Machine("short.img", raw(bytes(100))),
        "cut elf": Machine("cut.elf", lambda p: Path(p).write_bytes(
            b"".join([elf_core([(0, sample, len(sample))])[0], sample])[:2000])),
        "elf without a table": Machine("high.elf", lambda p: write_elf(p, [(0x1000, bytes(4096), 4096)])),
        "elf of another processor": Machine("arm.elf", lambda p: Path(p).write_bytes(
            elf_core([(0, bytes(1024), 1024)])[0].replace(b"\x04\x00\x3e\x00", b"\x04\x00\x28\x00", 1))),
        "kdump": Machine("vmcore", raw(b"KDUMP   " + bytes(4096))),
        "windows dump": Machine("memory.dmp", raw(b"PAGEDU64" + bytes(4096))),
    }


class Case:
    """A run of command on the machine with the inputs (a command "vexmap ..."
    runs VEXMAP), or, with source, the page's whole chain for that source
    (empty: the machine itself), or, with pair, the page's comparison of two
    sources, against the Linux command (vexmap OLD NEW) run on the machine."""

    def __init__(self, name, machine, command=None, inputs=None, source=None, pair=None):
        self.name, self.machine, self.command = name, machine, command
        self.inputs, self.source, self.pair = inputs or {}, source, pair


class Side:
    """One source of a comparison: the machine dropped (a key of machines()),
    or a table (name, bytes) read against it; linux_name is its file's name
    in the Linux run's directory, where that is not its own."""

    def __init__(self, machine, table=None, linux_name=None):
        self.machine, self.table, self.linux_name = machine, table, linux_name


def cases(files):
    good = ["sim", "raw", "dos", "elf", "elf32", "big raw", "big elf"]
    bad = ["empty", "short", "cut elf", "elf without a table", "elf of another processor", "kdump", "windows dump"]
    dat = {"V.DAT": files["V.DAT"]}
    ivt = {"V.IVT": files["V.IVT"]}
    table = []
    for m in good:
        table.append(Case(f"mem con on {m}", m, "mem con"))
        table.append(Case(f"mem con more on {m}", m, "mem con more"))
        for f in FORMATS:
            table.append(Case(f"mem x.{f.lower()} on {m}", m, f"mem X.{f}"))
        table.append(Case(f"dat con on {m}", m, "V.DAT con", dat))
        for f in FORMATS[1:]:
            table.append(Case(f"dat x.{f.lower()} on {m}", m, f"V.DAT X.{f}", dat))
        table.append(Case(f"ivt dat on {m}", m, "V.IVT X.DAT", ivt))
        table.append(Case(f"patch on {m}", m, "SMALL.IVT mem", {"SMALL.IVT": files["SMALL.IVT"]}))
        table.append(Case(f"vexmap on {m}", m, "vexmap"))
        table.append(Case(f"vexmap dat on {m}", m, "vexmap V.DAT", dat))
        table.append(Case(f"page: the machine {m}", m, source={}))
        table.append(Case(f"page: a DAT on {m}", m, source={"V.DAT": files["V.DAT"]}))
        table.append(Case(f"page: an IVT on {m}", m, source={"V.IVT": files["V.IVT"]}))
    for m in bad:
        table.append(Case(f"mem con on {m}", m, "mem con"))
        table.append(Case(f"dat txt on {m}", m, "V.DAT X.TXT", dat))
        table.append(Case(f"vexmap on {m}", m, "vexmap"))
        table.append(Case(f"page: the machine {m}", m, source={}))
    for name, command, inputs in [
        ("usage screen", "", {}),
        ("usage screen for an unknown pair", "V.DAT X.FOO", dat),
        ("usage screen for a name too long", "../dumps/vectable.dat con", dat),
        ("missing input", "MISSING.DAT X.TXT", dat),
        ("short DAT", "SHORT.DAT con", {"SHORT.DAT": b"\x01\x02\x03"}),
        ("ivt dat, broken lines", "MIXED.IVT X.DAT", {"MIXED.IVT": files["MIXED.IVT"]}),
        ("ivt dat, quit", "QUIT.IVT X.DAT", {"QUIT.IVT": files["QUIT.IVT"]}),
        ("ivt dat, 64 KiB of reader messages", "BIG.IVT X.DAT", {"BIG.IVT": files["BIG.IVT"]}),
        ("patch, broken lines and a stop", "MIXED.IVT mem", {"MIXED.IVT": files["MIXED.IVT"]}),
        ("patch of the whole table", "V.IVT mem", ivt),
        ("vexmap of a short DAT", "vexmap SHORT.DAT", {"SHORT.DAT": b"\x01\x02\x03"}),
        ("vexmap of a missing DAT", "vexmap MISSING.DAT", dat),
        ("vexmap of two sources", "vexmap V.DAT V.DAT", dat),
    ]:
        table.append(Case(name, "sim", command, inputs))
    # Comparisons: the machine the Linux vexmap runs on (where a table is read),
    # its command, and the two sides as the page gets them, old first.
    v, s, i = ("V.DAT", files["V.DAT"]), ("V.DAT", files["S.DAT"]), ("V.IVT", files["V.IVT"])
    for name, machine, command, pair in [
        ("two dumps", "sim", "vexmap PC.IMG DOS.IMG", [Side("raw"), Side("dos")]),
        ("two dumps, swapped", "sim", "vexmap DOS.IMG PC.IMG", [Side("dos"), Side("raw")]),
        ("an ELF core and a raw dump of the same memory", "sim", "vexmap core.elf PC.IMG", [Side("elf"), Side("raw")]),
        ("a 32-bit ELF core and a DOS", "sim", "vexmap core32.elf DOS.IMG", [Side("elf32"), Side("dos")]),
        ("two dumps of 2 GiB", "sim", "vexmap big.img big.elf", [Side("big raw"), Side("big elf")]),
        ("a dump, then a table read against it", "dos", "vexmap DOS.IMG V.DAT", [Side("dos"), Side("dos", v)]),
        ("a table, then the dump it was read against", "dos", "vexmap V.DAT DOS.IMG", [Side("dos", v), Side("dos")]),
        ("a table, then another dump", "raw", "vexmap V.DAT DOS.IMG", [Side("raw", v), Side("dos")]),
        ("an IVT table (as its DAT), then a dump", "raw", "vexmap V.DAT DOS.IMG", [Side("raw", i, linux_name="V.DAT"), Side("dos")]),
        ("a table of the simulated PC, then a dump", "sim", "vexmap V.DAT DOS.IMG", [Side("sim", v), Side("dos")]),
        ("the simulated PC, then a dump", "sim", "vexmap mem DOS.IMG", [Side("sim"), Side("dos")]),
        ("two tables of one name", "dos", "vexmap V.DAT NEW.DAT",
         [Side("dos", v), Side("dos", s, linux_name="NEW.DAT")]),
        ("two dumps of one name", "sim", "vexmap PC.IMG new-PC.IMG",
         [Side("raw"), Side("dos as PC.IMG", linux_name="new-PC.IMG")]),
    ]:
        table.append(Case("diff: " + name, machine, command, pair=pair))
    table.append(Case("page: a short DAT", "raw", source={"SHORT.DAT": b"\x01\x02\x03"}))
    # Tables larger than the module's first memory, and larger than the page
    # may read: a DAT file is read as far as VEXTOOL reads it (its download is
    # those 1024 bytes), an IVT file whole.
    padded_ivt = files["V.IVT"] + b"; padding\r\n" * ((8 << 20) // 11)
    for name, source in [("a DAT of 1025 bytes", {"D.DAT": files["V.DAT"] + b"\0"}),
                         ("a DAT of 8 MiB", {"D.DAT": Sized(files["V.DAT"], 8 << 20)}),
                         ("a DAT of 2 GiB", {"D.DAT": Sized(files["V.DAT"], GIB2)}),
                         ("an IVT of 8 MiB", {"D.IVT": padded_ivt}),
                         ("an IVT that quits before its end", {"QUIT.IVT": files["QUIT.IVT"]})]:
        table.append(Case("page: " + name, "raw", source=source))
    table.append(Case("page: an IVT of broken lines", "sim", source={"MIXED.IVT": files["MIXED.IVT"]}))
    return table


def page_chain(source):
    """The runs a user of the Linux program makes for what the page shows, as
    (command, file written, download format)."""
    if not source:
        return ([("mem con", None, None)] + [(f"mem MEMORY.{f}", f"MEMORY.{f}", f) for f in FORMATS]
                + [("vexmap", None, "OWNERS")])
    name = next(iter(source))
    stem, ext = name.split(".")
    steps = []
    if ext == "IVT":
        steps.append((f"{name} {stem}.DAT", f"{stem}.DAT", "DAT"))
        name = f"{stem}.DAT"
    steps.append((f"{name} con", None, None))
    steps += [(f"{name} {stem}.{f}", f"{stem}.{f}", f) for f in FORMATS[1:]]
    return steps + [(f"vexmap {name}", None, "OWNERS")]


# The page's name for the simulated PC in VEXMAP's header, where the Linux
# program names the file it keeps it in.
PAGE_SIMULATED_PC = b"(built into the page)"


def linux_chain(linux, directory, machine, source):
    """The Linux runs of page_chain in directory, which holds the source: whether
    one failed, the listing, and the file of each download (a DAT source's
    DAT download is what VEXTOOL reads of it: its first 1024 bytes)."""
    listing, downloads = None, {}
    for command, written, fmt in page_chain(source):
        code, stdout = linux_run(linux, directory, machine, command)
        # A run that writes nothing (an IVT file's quit line) ends the chain too.
        if code != 0 or (written and not (directory / written).exists()):
            return True, None, {}
        if written:
            downloads[fmt] = (directory / written).read_bytes()
        elif fmt == "OWNERS":
            downloads[fmt] = stdout
        else:
            listing = stdout
    if source and next(iter(source)).endswith(".DAT"):
        with open(directory / next(iter(source)), "rb") as f:
            downloads["DAT"] = f.read(1024)
    return False, listing, downloads


def linux_run(linux, directory, machine, command):
    """The exit code and standard output of the Linux program (vextool, or
    vexmap beside it for a command "vexmap ...") run in directory."""
    # The machine by the name the page shows in its messages: the file's own.
    env = host_environment(directory, machine.name or "")
    if machine.name is None:
        del env["VEXTOOL_MACHINE"]
    words = command.split()
    program = linux
    if words[:1] == ["vexmap"]:
        program, words = str(Path(linux).with_name("vexmap")), words[1:]
    run = bounded([program, *words], 60, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stdout = run.stdout
    if machine.name is None and program != linux:
        stdout = stdout.replace(str(directory / "vextool" / "machine.img").encode(), PAGE_SIMULATED_PC, 1)
    return run.returncode, stdout


def prepare(directory, machine, inputs):
    directory.mkdir(parents=True)
    if machine.make:
        machine.make(directory / machine.name)
    for name, data in inputs.items():
        write_input(directory / name, data)


def image_of(directory, machine):
    path = directory / machine.name if machine.name else directory / "vextool" / "machine.img"
    with open(path, "rb") as f:
        return f.read(0x10FFF0)


def compare_run(case, machine, linux, work, web, corrupt):
    faults = []
    d = work / "linux" / case.id
    prepare(d, machine, case.inputs)
    code, stdout = linux_run(linux, d, machine, case.command)
    w = web / case.id
    web_stdout = (w / "stdout").read_bytes()
    if corrupt:
        web_stdout = bytes([web_stdout[0] ^ 1]) + web_stdout[1:]
    if int((w / "code").read_text()) != code:
        faults.append(f"exit code {(w / 'code').read_text()}, Linux {code}")
    if web_stdout != stdout:
        at = first_difference(web_stdout, stdout)
        faults.append(f"standard output differs from byte {at}:\n  web:   {web_stdout[at:at + 200]!r}\n"
                      f"  Linux: {stdout[at:at + 200]!r}")
    skip = set(case.inputs) | {machine.name, "vextool"}
    linux_files = {p.name: p.read_bytes() for p in d.iterdir() if p.name not in skip and p.is_file()}
    web_files = {p.name: p.read_bytes() for p in (w / "files").iterdir() if p.name not in case.inputs}
    if linux_files != web_files:
        faults.append(f"files differ: web {sorted(web_files)}, Linux {sorted(linux_files)}"
                      + "".join(f"\n  {n} differs" for n in linux_files
                                if n in web_files and web_files[n] != linux_files[n]))
    memory = (w / "memory").read_bytes()
    raw = machine.name is None or not machine.name.endswith(".elf")  # a core's file is not its memory
    if code == 0 and raw and image_of(d, machine)[:len(memory)] != memory:
        faults.append("the memory after the run differs from the Linux program's image")
    return faults


def compare_chain(case, machine, linux, work, web, corrupt):
    faults = []
    d = work / "linux" / case.id
    prepare(d, machine, case.source)
    w = web / case.id
    failed, listing, expected = linux_chain(linux, d, machine, case.source)
    if (w / "code").read_text() != ("1" if failed else "0"):
        faults.append(f"the page {'went through' if failed else 'failed'}, the Linux runs "
                      f"{'failed' if failed else 'went through'}")
    if failed:
        return faults
    got = {p.name: p.read_bytes() for p in (w / "downloads").iterdir()}
    if corrupt and got:
        first = sorted(got)[0]
        got[first] = bytes([got[first][0] ^ 1]) + got[first][1:]
    if got != expected:
        faults.append(f"downloads differ: web {sorted(got)}, Linux {sorted(expected)}"
                      + "".join(f"\n  {f} differs" for f in expected if f in got and got[f] != expected[f]))
    if (w / "listing").read_bytes() != listing:
        faults.append("the listing differs from the Linux program's console listing")
    return faults


def compare_pair(case, machine, linux, work, web, all_machines, corrupt):
    """The page's comparison against the Linux vexmap in a directory with
    both sides' files and the machine: the same exit code and output, and the
    same undo file."""
    faults = []
    d = work / "linux" / case.id
    prepare(d, machine, {})
    for side in case.pair:
        name = side.linux_name or (side.table[0] if side.table else all_machines[side.machine].name)
        if side.table:
            (d / name).write_bytes(files_dat(side.table))
        elif all_machines[side.machine].make:
            all_machines[side.machine].make(d / name)
    w = web / case.id
    for undo in (False, True):
        command = case.command + (" UNDO.IVT" if undo else "")
        code, stdout = linux_run(linux, d, machine, command)
        got = (w / ("undo-code" if undo else "code")).read_text()
        if got != str(code):
            faults.append(f"{command}: exit code {got}, Linux {code}")
        undo_file = d / "UNDO.IVT"
        expected = (undo_file.read_bytes() if undo_file.exists() else b"") if undo else stdout
        path = w / ("undo" if undo else "diff")
        web_bytes = path.read_bytes() if path.exists() else b""
        if corrupt and web_bytes:
            web_bytes = bytes([web_bytes[0] ^ 1]) + web_bytes[1:]
        if web_bytes != expected:
            at = first_difference(web_bytes, expected)
            faults.append(f"{'the undo file' if undo else 'the comparison'} differs from byte {at}:\n"
                          f"  web:   {web_bytes[at:at + 200]!r}\n  Linux: {expected[at:at + 200]!r}")
    return faults


def files_dat(table):
    """The DAT file of a table side: an IVT is read as the DAT the page makes of it."""
    name, data = table
    if name.endswith(".IVT"):
        return IVT_AS_DAT[data]
    return data


# The DAT file the Linux program makes of each IVT file of the cases.
IVT_AS_DAT = {}


def main(argv):
    linux, build = argv[0], Path(argv[1])
    only = argv[argv.index("--only") + 1:] if "--only" in argv else None
    corrupt = "--corrupt" in argv
    if only and "--corrupt" in only:
        only.remove("--corrupt")
    if "--self-check" in argv:
        return self_check(linux, build)
    page, module = need_page(build)
    script = here.parents[1] / "machine" / "web" / "page" / "page.js"
    sample, _ = make_sample()
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        # The IVT files are the Linux program's own output.
        seed = work / "seed"
        seed.mkdir()
        (seed / "PC.IMG").write_bytes(sample)
        for command in ("mem V.DAT", "mem V.IVT"):
            linux_run(linux, seed, Machine("PC.IMG", None), command)
        linux_run(linux, seed, Machine(None, None), "mem SIM.DAT")  # makes the simulated PC's file
        files = {n: (seed / n).read_bytes() for n in ("V.DAT", "V.IVT")}
        linux_run(linux, seed, Machine("PC.IMG", None), "V.IVT V2.DAT")
        IVT_AS_DAT[files["V.IVT"]] = (seed / "V2.DAT").read_bytes()
        files["S.DAT"] = (seed / "SIM.DAT").read_bytes()
        files["SMALL.IVT"] = b":a patch of two vectors\r\nInt60=1234:5678\r\nint61=FFFF:000F\r\n"
        files["MIXED.IVT"] = (b"; not shown\r\n:shown\r\nInt62=0000:0001\r\nInt6=1\r\nIntXY=0000:0000\r\n"
                              b"Int21=0070:0000\r\nInt63=F000:FFFF\r\nS\r\nInt64=1111:1111\r\n")
        files["QUIT.IVT"] = b"Int60=1234:5678\r\nQ\r\nInt61=1:1\r\n"
        files["BIG.IVT"] = b"".join(b"bad line %d\r\n" % i for i in range(6000))
        table = [c for c in cases(files) if only is None or c.name in only]
        all_machines = machines(sample, (seed / "vextool" / "machine.img").read_bytes())
        # The module's side: one directory of inputs per case, one node run for all.
        plan = []
        for k, case in enumerate(table):
            case.id = f"case{k:03d}"
            machine = all_machines[case.machine]
            d = work / "web-in" / case.id
            if case.pair:
                d.mkdir(parents=True)
                sides = []
                for k, side in enumerate(case.pair):
                    m = all_machines[side.machine]
                    entry = {"machine": None, "table": None}
                    if m.name:
                        # One directory for each machine: both sides may name the same.
                        (d / side.machine).mkdir(exist_ok=True)
                        entry["machine"] = {"name": m.name, "path": str(d / side.machine / m.name)}
                        m.make(d / side.machine / m.name)
                    if side.table:
                        # And one for each table: both may have one name.
                        path = d / f"side{k}" / side.table[0]
                        path.parent.mkdir()
                        path.write_bytes(side.table[1])
                        entry["table"] = {"name": side.table[0], "path": str(path)}
                    sides.append(entry)
                plan.append({"id": case.id, "pair": sides})
                continue
            prepare(d, machine, case.inputs if case.source is None else case.source)
            entry = {"id": case.id, "machine": {"name": machine.name, "path": str(d / machine.name)}
                     if machine.name else None}
            if case.source is None:
                words = case.command.split(" ", 1)
                vexmap = words[0] == "vexmap"
                entry.update(command=(words[1] if len(words) > 1 else "") if vexmap else case.command,
                             program="vexmap" if vexmap else "vextool", inputs={n: str(d / n) for n in case.inputs})
            else:
                name = next(iter(case.source), "")
                entry["source"] = {"name": name, "path": str(d / name) if name else "/dev/null"}
            plan.append(entry)
        (work / "plan.json").write_text(json.dumps(plan))
        web = work / "web-out"
        run = bounded(["node", str(here / "run_cases.js"), str(module), str(script), str(work / "plan.json"),
                       str(web)], NODE_TIMEOUT, env=web_environment(work), stdout=subprocess.PIPE,
                      stderr=subprocess.STDOUT)
        if run.returncode != 0:
            print(run.stdout.decode("utf-8", "replace"))
            print(f"FAIL: node ended with {run.returncode}")
            return 1
        failures = 0
        for case in table:
            machine = all_machines[case.machine]
            error = web / case.id / "error"
            if error.exists():
                faults = ["the page's script failed: " + error.read_text()]
            elif case.pair:
                faults = compare_pair(case, machine, linux, work, web, all_machines, corrupt)
            else:
                compare = compare_run if case.source is None else compare_chain
                faults = compare(case, machine, linux, work, web, corrupt)
            source_read = web / case.id / "source-read"
            if case.source and next(iter(case.source)).endswith(".DAT") and source_read.exists():
                if int(source_read.read_text()) > 1024:
                    faults.append(f"the page read {source_read.read_text()} bytes of a DAT file (at most 1024)")
            read_file = web / case.id / "read"
            if machine.name and machine.name.startswith("big") and read_file.exists():
                read = int(read_file.read_text())
                if read > MOST_READ:
                    faults.append(f"the page read {read} bytes of a 2 GiB dump (at most {MOST_READ})")
            print(("FAIL: " if faults else "ok: ") + case.name)
            for f in faults:
                print("   ", f)
            failures += bool(faults)
            shutil.rmtree(work / "linux" / case.id, ignore_errors=True)
        print(f"{len(table) - failures} passed, {failures} failed")
        return 1 if failures else 0


def self_check(linux, build):
    need_page(build)
    for case in ("dat x.csv on raw", "page: an IVT on elf", "diff: two dumps"):
        run = bounded([sys.executable, __file__, linux, str(build), "--corrupt", "--only", case], 300,
                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = run.stdout.decode("utf-8", "replace")
        if run.returncode != 1 or "FAIL: " + case not in out:
            print(out)
            print(f"FAIL: with one byte changed, the case {case!r} did not fail (exit code {run.returncode})")
            return 1
        print(f"ok: a changed byte fails {case!r}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
