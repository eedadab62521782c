#!/usr/bin/env python3
"""The DOS benchmark of VEXTOOL.COM: figures that repeat exactly.

    bench/dos_bench.py [--build DIR] [--markdown FILE]     (also part of bench/run.py)

Every conversion of the program runs in one batch file, each timed and counted
by DOSCOUNT.COM (bench/dos/), a resident counter of INT 21h and INT 13h calls
with a clock read from the timer chip, against the same bytes written by
MINCOPY.COM (the least a DOS program can do: read a file, write it in 4 KiB
blocks), by TYPE and by COPY:

  - FreeDOS (the tests' floppy, tests/dos/freedos) under QEMU with -icount:
    virtual time is the instruction count, so the run is the same every
    time; the session runs twice and the figures must agree. Times are net of an empty .COM for the
    programs and of a REM line for the shell's TYPE and COPY.
  - DOSBox at a fixed 3,000 cycles a millisecond, whose DOS calls cost almost
    nothing: the program's own work, as cycles (one an instruction) per byte
    of output, net of the empty .COM.

Targets: every conversion that writes a file within 3x MINCOPY.COM on FreeDOS;
MEM2REG under 8 cycles per output byte in DOSBox.
"""
# SPDX-License-Identifier: MIT

import argparse
import os
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The DOS machines of the DOS tests.
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import dosbox  # noqa: E402
import freedos  # noqa: E402

FREEDOS_IMAGE = freedos.FLOPPY
QEMU_SHIFT = 8          # -icount: 2^8 ns a guest instruction (about a 4 MIPS machine)
DOSBOX_CYCLES = 3000    # a millisecond of DOSBox time
CLOCK_HZ = 1193182      # DOSCOUNT.COM's clock: the timer chip's input
TIMEOUT = 300           # seconds for one FreeDOS boot and its batch
RATIO_LIMIT = 3.0
REG_CYCLES_LIMIT = 8.0

EMPTY_COM = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])  # MOV AX,4C00h; INT 21h
FIGURES = ["clock", "dos_calls", "dos_reads", "dos_writes", "bytes_written", "disk_calls", "disk_reads",
           "disk_writes"]


def dos_arguments(conversions):
    """(type, command tail, output file or None, input file or None) for each
    conversion, with the inputs X.DAT and X.IVT that the batch makes first."""
    rows = []
    for kind, source, target in conversions:
        source = {"mem": "MEM", "x.dat": "X.DAT", "x.ivt": "X.IVT"}[source]
        output = None if target in ("con", "mem") else "OUT" + os.path.splitext(target)[1].upper()
        rows.append((kind, f"{source} {output or target.upper()}", output, None if source == "MEM" else source))
    return rows


def batch(rows):
    """The batch lines: for each conversion a reference run that makes S.BIN,
    the bytes of its output file and its console output together, then the
    timed runs: VEXTOOL, MINCOPY, MINCOPY reading the conversion's input file
    first (where it has one), TYPE and COPY. Figures go to R<n><V|M|I|T|C>.TXT,
    the baselines to RE.TXT (empty .COM) and RR.TXT (a REM line)."""
    lines = ["DOSCOUNT.COM I", "VEXTOOL.COM MEM X.DAT > NUL", "VEXTOOL.COM MEM X.IVT > NUL",
             "DOSCOUNT.COM", "EMPTY.COM > E.TXT", "DOSCOUNT.COM ? > RE.TXT",
             "DOSCOUNT.COM", "REM", "DOSCOUNT.COM ? > RR.TXT"]
    for n, (kind, tail, output, source) in enumerate(rows):
        parts = f"{output}+O.TXT" if output else "O.TXT"
        lines += [f"VEXTOOL.COM {tail} > O.TXT", f"COPY /B {parts} S.BIN > NUL"]
        if output:
            lines.append(f"DEL {output}")
        lines += ["DEL O.TXT",
                  "DOSCOUNT.COM", f"VEXTOOL.COM {tail} > O.TXT", f"DOSCOUNT.COM ? > R{n:02d}V.TXT",
                  "DOSCOUNT.COM", "MINCOPY.COM S.BIN D.BIN > M.TXT", f"DOSCOUNT.COM ? > R{n:02d}M.TXT", "DEL D.BIN"]
        if source:
            lines += ["DOSCOUNT.COM", f"MINCOPY.COM S.BIN D.BIN {source} > M.TXT", f"DOSCOUNT.COM ? > R{n:02d}I.TXT",
                      "DEL D.BIN"]
        lines += ["DOSCOUNT.COM", "TYPE S.BIN > T.BIN", f"DOSCOUNT.COM ? > R{n:02d}T.TXT",
                  "DOSCOUNT.COM", "COPY S.BIN C.BIN > C.TXT", f"DOSCOUNT.COM ? > R{n:02d}C.TXT"]
        lines += [f"DEL {name}" for name in ([output] if output else []) + ["O.TXT", "T.BIN", "C.BIN"]]
    return lines


def programs(build):
    """The .COM files a session needs, by DOS name, and those not built."""
    files = {"VEXTOOL.COM": os.path.join(build, "VEXTOOL.COM"),
             "DOSCOUNT.COM": os.path.join(build, "bench", "dos", "DOSCOUNT.COM"),
             "MINCOPY.COM": os.path.join(build, "bench", "dos", "MINCOPY.COM")}
    missing = [path for path in files.values() if not os.path.exists(path)]
    return files, missing


def session_directory(files, work):
    """A directory with the programs, for a machine to run the batch in."""
    directory = Path(work) / "dos"
    directory.mkdir(parents=True)
    for name, path in files.items():
        shutil.copyfile(path, directory / name)
    (directory / "EMPTY.COM").write_bytes(EMPTY_COM)
    return directory


def reports(directory):
    """{name: text} of the DOSCOUNT.COM reports that a session left."""
    return {p.name.upper(): p.read_text(errors="replace") for p in directory.iterdir()
            if p.name.upper().startswith("R") and p.name.upper().endswith(".TXT")}


def freedos_session(files, rows, work, poweroff):
    """One FreeDOS boot (tests/dos/freedos.py) under QEMU with -icount that
    runs the batch; returns ({report name: text}, None) or (None, why)."""
    missing = freedos.tools_missing()
    if missing or not os.path.exists(FREEDOS_IMAGE) or not os.path.exists(poweroff):
        return None, missing or f"{FREEDOS_IMAGE} or {poweroff} is not there"
    directory = session_directory(files, work)
    try:
        freedos.boot(FREEDOS_IMAGE, directory, batch(rows), Path(work), poweroff, timeout=TIMEOUT,
                     qemu_args=["-icount", f"shift={QEMU_SHIFT},sleep=off"])
    except freedos.BootFailed as failed:
        return None, str(failed)
    return reports(directory), None


def dosbox_session(files, rows, work):
    """The same batch in DOSBox (tests/dos/dosbox.py) at fixed cycles."""
    program = shutil.which("dosbox")
    if program is None:
        return None, "dosbox is not installed"
    directory = session_directory(files, work)
    try:
        dosbox.DOSBox(program, cycles=f"fixed {DOSBOX_CYCLES}").run(directory, batch(rows), Path(work))
    except dosbox.MachineFailed as failed:
        return None, str(failed)
    return reports(directory), None


def figures(results, name):
    """The figures of one DOSCOUNT.COM report, or None when it is missing."""
    text = results.get(name)
    if text is None:
        return None
    values = dict(line.split() for line in text.splitlines() if len(line.split()) == 2)
    try:
        return {key: int(values[key]) for key in FIGURES}
    except (KeyError, ValueError):
        return None


def net(results, name, baseline):
    f, b = figures(results, name), figures(results, baseline)
    if f is None or b is None:
        return None
    return {key: f[key] - b[key] for key in FIGURES}


def output_bytes(results, n):
    """What the conversion wrote (file and console together): the bytes
    MINCOPY.COM handed to DOS."""
    f = figures(results, f"R{n:02d}M.TXT")
    return f["bytes_written"] if f else None


def ms(counts):
    return counts * 1000 / CLOCK_HZ


def freedos_table(rows, runs, report):
    first, second = runs
    same = first == second
    header = ["conversion", "bytes", "VEXTOOL ms", "MINCOPY ms", "ratio", "with input ms (ratio)", "TYPE ms",
              "COPY ms", "DOS calls", "writes", "disk BIOS calls (COPY's)", "result"]
    table, ok = [], True
    for n, (kind, tail, output, source) in enumerate(rows):
        v, m = net(first, f"R{n:02d}V.TXT", "RE.TXT"), net(first, f"R{n:02d}M.TXT", "RE.TXT")
        t, c = net(first, f"R{n:02d}T.TXT", "RR.TXT"), net(first, f"R{n:02d}C.TXT", "RR.TXT")
        i = net(first, f"R{n:02d}I.TXT", "RE.TXT") if source else None
        if None in (v, m, t, c) or (source and i is None):
            table.append([kind] + [""] * (len(header) - 2) + ["FAIL: no figures"])
            ok = False
            continue
        ratio = v["clock"] / m["clock"] if m["clock"] > 0 else float("inf")
        faults = []
        if output and ratio > RATIO_LIMIT:
            faults.append(f"over {RATIO_LIMIT:g}x MINCOPY")
        ok = ok and not faults
        with_input = f"{ms(i['clock']):.1f} ({v['clock'] / i['clock']:.2f})" if i else ""
        table.append([kind, f"{output_bytes(first, n):,}", f"{ms(v['clock']):.1f}", f"{ms(m['clock']):.1f}",
                      f"{ratio:.2f}", with_input, f"{ms(t['clock']):.1f}", f"{ms(c['clock']):.1f}", str(v["dos_calls"]),
                      str(v["dos_writes"]), f"{v['disk_calls']} ({c['disk_calls']})",
                      ("pass" if output else "(console)") if not faults else "FAIL: " + "; ".join(faults)])
    report.section("DOS program on FreeDOS (QEMU -icount)")
    report.note(f"FreeDOS under QEMU with -icount shift={QEMU_SHIFT},sleep=off (one guest instruction "
                f"= {2 ** QEMU_SHIFT} ns of virtual time). Figures from DOSCOUNT.COM, net of an empty .COM "
                f"(VEXTOOL, MINCOPY) or of a REM line (TYPE, COPY): time, INT 21h calls, writes (AH=40h) "
                f"and INT 13h calls of VEXTOOL (of COPY in brackets). bytes: file and console output. "
                f"with input: MINCOPY.COM reading the conversion's source file first, as the conversion does. "
                f"Target: every conversion that writes a file within {RATIO_LIMIT:g}x MINCOPY.COM. "
                f"Two sessions: the figures {'agree exactly' if same else 'DIFFER'}.")
    report.table(header, table)
    return ok and same


def dosbox_table(rows, results, report):
    header = ["conversion", "bytes", "VEXTOOL cycles", "per byte", "MINCOPY cycles", "DOS calls", "result"]
    table, ok = [], True
    for n, (kind, tail, output, source) in enumerate(rows):
        v, m = net(results, f"R{n:02d}V.TXT", "RE.TXT"), net(results, f"R{n:02d}M.TXT", "RE.TXT")
        size = output_bytes(results, n)
        if None in (v, m) or not size:
            table.append([kind, "", "", "", "", "", "FAIL: no figures"])
            ok = False
            continue
        cycles = v["clock"] * DOSBOX_CYCLES * 1000 / CLOCK_HZ
        per_byte = cycles / size
        result = ""
        if kind == "MEM2REG":
            result = "pass" if per_byte < REG_CYCLES_LIMIT else f"FAIL: not under {REG_CYCLES_LIMIT:g}"
            ok = ok and per_byte < REG_CYCLES_LIMIT
        table.append([kind, f"{size:,}", f"{cycles:,.0f}", f"{per_byte:.2f}",
                      f"{m['clock'] * DOSBOX_CYCLES * 1000 / CLOCK_HZ:,.0f}", str(v["dos_calls"]), result])
    report.section(f"DOS program in DOSBox ({DOSBOX_CYCLES} cycles a millisecond)")
    report.note(f"DOSBox, core=normal, cycles=fixed {DOSBOX_CYCLES}: its DOS calls cost almost nothing, so "
                f"this is the program's own work, in cycles (one an instruction) net of an empty .COM, and per "
                f"byte of output. Target: MEM2REG under {REG_CYCLES_LIMIT:g} per byte.")
    report.table(header, table)
    return ok


def run(build, conversions, report, work):
    """Both DOS parts; True when their targets are met."""
    files, missing = programs(build)
    if missing:
        report.section("DOS program")
        report.note(f"not measured: {', '.join(missing)} not built.")
        return True
    rows = dos_arguments(conversions)
    print(f"running {len(rows)} DOS conversions on FreeDOS (twice) and in DOSBox ...", file=sys.stderr)
    ok = True
    runs = []
    poweroff = os.path.join(build, "tests", "dos", freedos.POWEROFF)
    for k in range(2):
        results, why = freedos_session(files, rows, os.path.join(work, f"freedos{k}"), poweroff)
        if results is None:
            report.section("DOS program on FreeDOS (QEMU -icount)")
            report.note(f"not measured: {why}.")
            ok = False
            break
        runs.append(results)
    if len(runs) == 2:
        ok = freedos_table(rows, runs, report) and ok
    results, why = dosbox_session(files, rows, os.path.join(work, "dosbox"))
    if results is None:
        report.section("DOS program in DOSBox")
        report.note(f"not measured: {why}.")
        return False
    return dosbox_table(rows, results, report) and ok


def main():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import run as host_bench  # the conversion table and the report
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build directory")
    parser.add_argument("--markdown", metavar="FILE", help="also write the tables as Markdown")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vextool-dos-bench-")
    try:
        report = host_bench.Report()
        ok = run(os.path.abspath(args.build), host_bench.program_conversions(), report, work)
        report.section("Targets")
        report.note("all met" if ok else "NOT all met (see FAIL above)")
        sys.stdout.write(report.text())
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(report.markdown("bench/dos_bench.py" + "".join(" " + a for a in sys.argv[1:])))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
