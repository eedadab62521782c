"""The DOS benchmark of VEXTOOL.COM: figures that repeat exactly.

    bench/dos_bench.py [--build DIR] [--markdown FILE]     (also part of bench/run.py)

(This module is its measurement; bench/dos_bench.py and bench/run.py run it.)

Every conversion of the program is measured on FreeDOS (the tests' floppy, tests/dos/freedos) under
QEMU with -icount, where virtual time is the instruction count, beside two
floors that write the same bytes:

  - MINWRITE.COM (bench/dos/minwrite.S), the least a DOS program can do:
    create the file, write it in writes of up to 64 KB, close it; for a
    conversion with a DAT or IVT source it reads that file to its end first;
  - FreeDOS's own COPY of the conversion's output, timed as the shell line
    it is ("COPY /B REF OUT > NUL"), net of an empty batch line.

Goals: every conversion that writes a file takes at most the emulated time of
COPY of its own output, and hands that file to DOS in at most one write per
16 KiB; reading the IVT file costs at most 10 instructions a byte (IVT2DAT's
instructions less those of the same run on an empty IVT file, over the file's
size); VEXTOOL.COM stays within its size budget (machine/dos/com.ld). The
ratio to MINWRITE.COM is shown, not a goal: past COPY's time the wait on real
hardware is the disk's.

DOSBox at a fixed 3,000 cycles a millisecond, whose DOS calls cost almost
nothing, shows the program's own work as cycles (one an instruction) per
byte of output, net of the empty .COM: MEM2REG under 8.
"""
# SPDX-License-Identifier: MIT

# Method. A first boot (not timed) makes the inputs X.DAT and X.IVT and every
# conversion's output. Then every measured line runs in a boot of its own,
# from a fresh copy of the floppy that holds the same files for every line
# (the programs, the inputs, an empty IVT file and all the outputs), so that
# no line finds the disk, DOS's buffers or its memory as another line left
# them. The boot runs DOSCOUNT.COM I (bench/dos/: a resident counter of INT 21h
# and INT 13h calls, with a clock read from the timer chip), then DOSCOUNT.COM,
# the line, and DOSCOUNT.COM ? > R.TXT. VEXTOOL.COM writes its messages to NUL
# (a conversion to the console writes to the file OUT.TXT), so what is timed is
# the file; a program's figures are net of an empty .COM's line, a shell line's
# net of an empty line. A QEMU plugin (bench/owners.c) counts the instructions
# between the clock's start and stop by their address, which the boot's memory
# blocks name: BIOS (C000h and up), DOS (below the first memory block, blocks
# DOS owns), the counter's own filters, and the program (every other block:
# the program that ran, and for a shell line the shell). All the boots run
# twice, in two orders of the rows; the figures must agree within 2 %.

import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# The DOS machines of the DOS tests.
from . import dosbox, freedos
from .bench import ROOT

FREEDOS_IMAGE = freedos.FLOPPY
QEMU_SHIFT = 8          # -icount: 2^8 ns a guest instruction (about a 4 MIPS machine)
DOSBOX_CYCLES = 3000    # a millisecond of DOSBox time
CLOCK_HZ = 1193182      # DOSCOUNT.COM's clock: the timer chip's input
TIMEOUT = 120           # seconds for one FreeDOS boot and its lines
ORDER_SLACK = 0.02      # the two orders' figures may differ by this much
FILE_BLOCK = 16384      # at most one file write per this many bytes of output
IVT_INSTRUCTIONS_LIMIT = 10.0  # per byte of the IVT file read
REG_CYCLES_LIMIT = 8.0

EMPTY_COM = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])  # MOV AX,4C00h; INT 21h
FIGURES = ["clock", "dos_calls", "dos_reads", "dos_writes", "bytes_written", "disk_calls", "disk_reads",
           "disk_writes", "file_writes", "file_bytes", "disk_single", "disk_multi"]
PLACES = ["counter_segment", "first_mcb"]
OWNERS = ["program", "DOS", "BIOS", "counter"]
EMPTY_IVT = "E.IVT"
EMPTY_LINE = ""


def dos_arguments(conversions):
    """(type, command tail, output file or None, input file or None) for each
    conversion, with the inputs X.DAT and X.IVT that the first boot makes."""
    rows = []
    for kind, source, target in conversions:
        source = {"mem": "MEM", "x.dat": "X.DAT", "x.ivt": "X.IVT"}[source]
        output = None if target in ("con", "mem") else "OUT" + os.path.splitext(target)[1].upper()
        rows.append((kind, f"{source} {output or target.upper()}", output, None if source == "MEM" else source))
    return rows


def reference(n):
    """The name of conversion n's output on every timed floppy."""
    return f"F{n:02d}.BIN"


def vextool_line(tail, output):
    """A conversion's timed line: its messages to NUL, or to OUT.TXT when the
    console is its output."""
    return f"VEXTOOL.COM {tail} > {'NUL' if output else 'OUT.TXT'}"


def prepare_batch(rows):
    """The first boot's lines: the inputs, then each conversion's output (a
    file's, or the console's) as F<n>.BIN, its messages as M<n>.TXT."""
    lines = ["VEXTOOL.COM MEM X.DAT > NUL", "VEXTOOL.COM MEM X.IVT > NUL"]
    for n, (kind, tail, output, source) in enumerate(rows):
        if output:
            lines += [f"VEXTOOL.COM {tail} > M{n:02d}.TXT", f"REN {output} {reference(n)}"]
        else:
            lines += [f"VEXTOOL.COM {tail} > {reference(n)}"]
    return lines


def measurements(rows, sizes):
    """{name: the line measured} for every boot of one order of the rows:
    E (an empty .COM) and L (an empty line) as baselines, then for conversion
    n V<n> (VEXTOOL.COM), W<n> (MINWRITE.COM) and C<n> (COPY), and Z, IVT2DAT
    on an empty IVT file."""
    lines = {"E": "EMPTY.COM > NUL", "L": EMPTY_LINE}
    for n, (kind, tail, output, source) in enumerate(rows):
        target = output or "OUT.TXT"
        lines[f"V{n:02d}"] = vextool_line(tail, output)
        lines[f"W{n:02d}"] = f"MINWRITE.COM {target} {sizes[n]}" + (f" {source}" if source else "") + " > NUL"
        lines[f"C{n:02d}"] = f"COPY /B {reference(n)} {target} > NUL"
        if kind == "IVT2DAT":
            lines["Z"] = vextool_line(tail.replace("X.IVT", EMPTY_IVT), output)
    return lines


def programs(build):
    """The .COM files a session needs, by DOS name, and those not built."""
    files = {"VEXTOOL.COM": os.path.join(build, "VEXTOOL.COM"),
             "DOSCOUNT.COM": os.path.join(build, "bench", "dos", "DOSCOUNT.COM"),
             "MINWRITE.COM": os.path.join(build, "bench", "dos", "MINWRITE.COM")}
    missing = [path for path in files.values() if not os.path.exists(path)]
    return files, missing


def session_directory(files, work, extra=None):
    """A directory with the programs (and the files extra: {name: bytes}),
    for a machine to run a batch in."""
    directory = Path(work) / "dos"
    directory.mkdir(parents=True)
    for name, path in files.items():
        shutil.copyfile(path, directory / name)
    (directory / "EMPTY.COM").write_bytes(EMPTY_COM)
    for name, data in (extra or {}).items():
        (directory / name).write_bytes(data)
    return directory


def report_values(text, names):
    """{name: value} of the names in a DOSCOUNT.COM report, or None."""
    values = dict(line.split() for line in text.splitlines() if len(line.split()) == 2)
    try:
        return {key: int(values[key]) for key in names}
    except (KeyError, ValueError):
        return None


def memory_blocks(ram, first):
    """(start paragraph, end paragraph, owner) of every block of the memory
    chain from the block at paragraph first, as the RAM image has it."""
    blocks, at = [], first
    while at * 16 + 16 <= len(ram) and len(blocks) < 1000:
        kind, owner, size = ram[at * 16], int.from_bytes(ram[at * 16 + 1:at * 16 + 3], "little"), \
            int.from_bytes(ram[at * 16 + 3:at * 16 + 5], "little")
        if kind not in (0x4D, 0x5A):
            break
        blocks.append((at + 1, at + 1 + size, owner))
        if kind == 0x5A:
            break
        at += size + 1
    return blocks


def owner_counts(histogram, ram, places):
    """{owner: instructions} from the plugin's counts by paragraph."""
    blocks = memory_blocks(ram, places["first_mcb"])
    totals = dict.fromkeys(OWNERS, 0)
    for paragraph, count in histogram.items():
        if paragraph >= 0x10000:
            owner = "DOS"  # the HMA
        elif paragraph >= 0xC000:
            owner = "BIOS"
        elif paragraph < places["first_mcb"]:
            owner = "DOS"
        else:
            held = next((o for start, end, o in blocks if start <= paragraph < end), None)
            owner = {8: "DOS", places["counter_segment"]: "counter"}.get(held, "program")
        totals[owner] += count
    return totals


def plugin_histograms(path):
    """The measurements the plugin wrote: a {paragraph: count} each."""
    found, current = [], {}
    for line in Path(path).read_text().splitlines():
        if line == "end":
            found.append(current)
            current = {}
        else:
            paragraph, count = line.split()
            current[int(paragraph, 16)] = int(count)
    return found


def freedos_boot(files, extra, line, work, poweroff, plugin):
    """One boot that measures line; returns ({figure: value}, None) or (None, why)."""
    directory = session_directory(files, work, extra)
    counts = Path(work) / "owners.txt"
    batch = ["DOSCOUNT.COM I", "DOSCOUNT.COM", line, "DOSCOUNT.COM ? > R.TXT"]
    try:
        done = freedos.boot(FREEDOS_IMAGE, directory, batch, Path(work), poweroff, timeout=TIMEOUT,
                            qemu_args=["-icount", f"shift={QEMU_SHIFT},sleep=off", "-plugin", f"{plugin},out={counts}"])
    except freedos.BootFailed as failed:
        return None, str(failed)
    report = directory / "R.TXT"
    text = report.read_text(errors="replace") if report.exists() else ""
    figures, places = report_values(text, FIGURES), report_values(text, PLACES)
    histograms = plugin_histograms(counts) if counts.exists() else []
    if figures is None or places is None or len(histograms) != 1:
        return None, f"no figures from the line {line!r} (report {text!r}, {len(histograms)} plugin measurements)"
    figures.update(owner_counts(histograms[0], done.ram.read_bytes(), places))
    done.ram.unlink()  # 16 MiB a boot
    return figures, None


def build_plugin(work):
    """The plugin (bench/owners.c) as a shared object in work, or None."""
    cc = shutil.which("cc")
    plugin = os.path.join(work, "owners.so")
    if cc is None or subprocess.run([cc, "-O2", "-shared", "-fPIC", "-o", plugin, os.path.join(ROOT, "bench", "owners.c")],
                                    timeout=60).returncode != 0:
        return None
    return plugin


def freedos_part(files, rows, work, poweroff, report):
    """The inputs and outputs, then both orders of boots; True when the
    goals hold."""
    section = "DOS program on FreeDOS (QEMU -icount)"
    missing = freedos.tools_missing()
    if missing or not os.path.exists(FREEDOS_IMAGE) or not os.path.exists(poweroff):
        report.section(section)
        report.note(f"not measured: {missing or f'{FREEDOS_IMAGE} or {poweroff} is not there'}.")
        return False
    os.makedirs(work, exist_ok=True)
    plugin = build_plugin(work)
    if plugin is None:
        report.section(section)
        report.note("not measured: the QEMU plugin bench/owners.c does not build (cc).")
        return False
    prepared = Path(work) / "prepare"
    directory = session_directory({"VEXTOOL.COM": files["VEXTOOL.COM"]}, prepared)
    try:
        freedos.boot(FREEDOS_IMAGE, directory, prepare_batch(rows), prepared, poweroff, timeout=TIMEOUT)
    except freedos.BootFailed as failed:
        report.section(section)
        report.note(f"not measured: {failed}.")
        return False
    names = ["X.DAT", "X.IVT"] + [reference(n) for n in range(len(rows))]
    if not all((directory / name).exists() for name in names):
        report.section(section)
        report.note("not measured: the first boot did not make every input and output.")
        return False
    # The same files on every timed floppy.
    extra = {name: (directory / name).read_bytes() for name in names}
    extra[EMPTY_IVT] = b""
    sizes = [len(extra[reference(n)]) for n in range(len(rows))]
    consoles = [len((directory / f"M{n:02d}.TXT").read_bytes()) if output else 0
                for n, (_, _, output, _) in enumerate(rows)]
    lines = measurements(rows, sizes)
    orders = [list(lines), list(reversed(lines))]
    print(f"running {len(lines)} FreeDOS boots, in two orders ...", file=sys.stderr)
    results, failures = [], []
    with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
        for k, order in enumerate(orders):
            jobs = {name: pool.submit(freedos_boot, files, extra, lines[name], os.path.join(work, f"o{k}", name),
                                      poweroff, plugin) for name in order}
            found = {}
            for name, job in jobs.items():
                figures, why = job.result()
                if figures is None:
                    failures.append(f"{name}: {why}")
                else:
                    found[name] = figures
            results.append(found)
    if failures:
        report.section(section)
        report.note("not measured: " + "; ".join(failures[:3]) + ".")
        return False
    return freedos_tables(rows, sizes, consoles, extra, results, report)


def net(found, name, baseline):
    return {key: found[name][key] - found[baseline][key] for key in FIGURES + OWNERS}


def ms(counts):
    return counts * 1000 / CLOCK_HZ


def instructions(figures):
    return sum(figures[o] for o in OWNERS)


def order_difference(first, second):
    """The largest relative difference of a figure between the two orders."""
    worst = 0.0
    for name in first:
        for key in FIGURES + OWNERS:
            a, b = first[name][key], second[name][key]
            if a != b:
                worst = max(worst, abs(a - b) / max(abs(a), abs(b)))
    return worst


def freedos_tables(rows, sizes, consoles, extra, results, report):
    found = results[0]
    header = ["conversion", "file bytes", "messages", "VEXTOOL ms", "COPY ms", "/COPY", "MINWRITE ms", "/MINWRITE",
              "file writes", "result"]
    table, ok = [], True
    for n, (kind, tail, output, source) in enumerate(rows):
        v, w, c = net(found, f"V{n:02d}", "E"), net(found, f"W{n:02d}", "E"), net(found, f"C{n:02d}", "L")
        faults = []
        if output:
            if v["clock"] > c["clock"]:
                faults.append("slower than COPY")
            if v["file_writes"] > math.ceil(sizes[n] / FILE_BLOCK):
                faults.append(f"over one write per {FILE_BLOCK // 1024} KiB")
        ok = ok and not faults
        table.append([kind, f"{sizes[n]:,}" if output else f"({sizes[n]:,})", f"{consoles[n]:,}" if output else "",
                      f"{ms(v['clock']):.1f}", f"{ms(c['clock']):.1f}", f"{v['clock'] / c['clock']:.2f}",
                      f"{ms(w['clock']):.1f}", f"{v['clock'] / w['clock']:.2f}",
                      f"{v['file_writes']}" if output else f"({v['dos_writes']})",
                      ("pass" if output else "(console)") if not faults else "FAIL: " + "; ".join(faults)])
    difference = order_difference(results[0], results[1])
    agree = difference <= ORDER_SLACK
    report.section("DOS program on FreeDOS (QEMU -icount)")
    report.note(f"FreeDOS under QEMU with -icount shift={QEMU_SHIFT},sleep=off (one guest instruction = "
                f"{2 ** QEMU_SHIFT} ns of virtual time), every line in a boot of its own from the same floppy. "
                f"Emulated time from DOSCOUNT.COM, net of an empty .COM (VEXTOOL.COM > NUL, MINWRITE.COM) or of an "
                f"empty batch line (COPY /B F.BIN OUT > NUL). file bytes: the conversion's file (the console's "
                f"output in brackets, written to a file); messages: what it says on NUL. file writes: INT 21h "
                f"writes to the file (all writes in brackets). Goals: every conversion that writes a file at most "
                f"COPY's time and one file write per {FILE_BLOCK // 1024} KiB. The two orders of the rows: "
                + ("the figures agree exactly." if difference == 0 else
                   f"the figures differ by up to {difference:.2%}" + ("." if agree else ": FAIL")))
    report.table(header, table)
    ok = ok and agree

    header = ["conversion", "line", "program", "DOS", "BIOS", "counter", "INT 21h", "reads", "writes",
              "INT 13h", "1 sector", "more"]
    table = []
    for n, (kind, tail, output, source) in enumerate(rows):
        for who, name, base in (("VEXTOOL", f"V{n:02d}", "E"), ("MINWRITE", f"W{n:02d}", "E"),
                                ("COPY", f"C{n:02d}", "L")):
            f = net(found, name, base)
            table.append([kind if who == "VEXTOOL" else "", who] +
                         [f"{f[o]:,}" for o in OWNERS] +
                         [str(f[k]) for k in ("dos_calls", "dos_reads", "dos_writes", "disk_calls", "disk_single",
                                              "disk_multi")])
    report.section("Work of each line on FreeDOS")
    report.note("Instructions by owner (QEMU plugin bench/owners.c, by the address they run at: the program's "
                "memory blocks, for COPY the shell's; DOS's kernel and blocks; the BIOS at C000h and up; "
                "DOSCOUNT.COM's own filters), INT 21h calls (reads AH=3Fh, writes AH=40h) and INT 13h calls "
                "(sector reads and writes of one sector and of more at once), net of the same baseline lines.")
    report.table(header, table)

    # The IVT reader: IVT2DAT less the same run on an empty IVT file.
    n = next(i for i, row in enumerate(rows) if row[0] == "IVT2DAT")
    read = instructions(found[f"V{n:02d}"]) - instructions(found["Z"])
    per_byte = read / len(extra["X.IVT"])
    reader_ok = per_byte <= IVT_INSTRUCTIONS_LIMIT
    program = found[f"V{n:02d}"]["program"] - found["Z"]["program"]
    report.section("IVT reader on FreeDOS")
    report.note(f"IVT2DAT of X.IVT ({len(extra['X.IVT']):,} bytes) less IVT2DAT of an empty IVT file: "
                f"{read:,} instructions ({program:,} of them the program's), {per_byte:.2f} a byte; "
                f"goal at most {IVT_INSTRUCTIONS_LIMIT:g}: " + ("pass." if reader_ok else "FAIL."))
    return ok and reader_ok


def dosbox_batch(rows):
    """One DOSBox session: the inputs, the empty .COM, then every conversion,
    each between DOSCOUNT.COM and DOSCOUNT.COM ? > R<n>.TXT."""
    lines = ["DOSCOUNT.COM I", "VEXTOOL.COM MEM X.DAT > NUL", "VEXTOOL.COM MEM X.IVT > NUL",
             "DOSCOUNT.COM", "EMPTY.COM > NUL", "DOSCOUNT.COM ? > RE.TXT"]
    for n, (kind, tail, output, source) in enumerate(rows):
        lines += ["DOSCOUNT.COM", f"VEXTOOL.COM {tail} > O.TXT", f"DOSCOUNT.COM ? > R{n:02d}.TXT", "DEL O.TXT"]
        if output:
            lines.append(f"DEL {output}")
    return lines


def dosbox_part(files, rows, work, report):
    """The DOSBox session and its table; True when its goal holds."""
    section = f"DOS program in DOSBox ({DOSBOX_CYCLES} cycles a millisecond)"
    program = shutil.which("dosbox")
    if program is None:
        report.section(section)
        report.note("not measured: dosbox is not installed.")
        return False
    directory = session_directory(files, work)
    try:
        dosbox.DOSBox(program, cycles=f"fixed {DOSBOX_CYCLES}").run(directory, dosbox_batch(rows), Path(work))
    except dosbox.MachineFailed as failed:
        report.section(section)
        report.note(f"not measured: {failed}.")
        return False
    found = {p.name.upper()[:-4]: report_values(p.read_text(errors="replace"), FIGURES)
             for p in directory.iterdir() if re.fullmatch(r"R(E|\d\d)\.TXT", p.name.upper())}
    header = ["conversion", "bytes", "VEXTOOL cycles", "per byte", "DOS calls", "result"]
    table, ok = [], True
    for n, (kind, tail, output, source) in enumerate(rows):
        v, e = found.get(f"R{n:02d}"), found.get("RE")
        if v is None or e is None or v["bytes_written"] == 0:
            table.append([kind, "", "", "", "", "FAIL: no figures"])
            ok = False
            continue
        cycles = (v["clock"] - e["clock"]) * DOSBOX_CYCLES * 1000 / CLOCK_HZ
        per_byte = cycles / v["bytes_written"]
        result = ""
        if kind == "MEM2REG":
            result = "pass" if per_byte < REG_CYCLES_LIMIT else f"FAIL: not under {REG_CYCLES_LIMIT:g}"
            ok = ok and per_byte < REG_CYCLES_LIMIT
        table.append([kind, f"{v['bytes_written']:,}", f"{cycles:,.0f}", f"{per_byte:.2f}",
                      str(v["dos_calls"] - e["dos_calls"]), result])
    report.section(section)
    report.note(f"DOSBox, core=normal, cycles=fixed {DOSBOX_CYCLES}: its DOS calls cost almost nothing, so this "
                f"is the program's own work, in cycles (one an instruction) net of an empty .COM, and per byte "
                f"handed to DOS (file and messages). Goal: MEM2REG under {REG_CYCLES_LIMIT:g} per byte.")
    report.table(header, table)
    return ok


def size_part(files, report):
    """VEXTOOL.COM against the budget its linker script sets."""
    with open(os.path.join(ROOT, "machine", "dos", "com.ld")) as f:
        budget = int(re.search(r"FileBudget\s*=\s*(\d+)K;", f.read()).group(1)) * 1024
    size = os.path.getsize(files["VEXTOOL.COM"])
    report.section("Size of VEXTOOL.COM")
    report.note(f"{size:,} bytes; budget {budget:,} (machine/dos/com.ld): " + ("pass." if size <= budget else "FAIL."))
    return size <= budget


def run(build, conversions, report, work):
    """Every DOS part; True when their goals hold."""
    files, missing = programs(build)
    if missing:
        report.section("DOS program")
        report.note(f"not measured: {', '.join(missing)} not built.")
        return True
    rows = dos_arguments(conversions)
    poweroff = os.path.join(build, "tests", "dos", freedos.POWEROFF)
    os.makedirs(work, exist_ok=True)
    ok = freedos_part(files, rows, os.path.join(work, "freedos"), poweroff, report)
    ok = dosbox_part(files, rows, os.path.join(work, "dosbox"), report) and ok
    return size_part(files, report) and ok
