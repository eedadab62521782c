"""The Windows programs under Wine against the Linux programs, case by case:
every conversion, patch and failure of vextool, and vexmap's listings and
failures, on the same images and files, in directories of their own. A case
passes when both give the same exit code (or the pair of the two systems' own
codes for the same refusal), the same standard output (the code location in
a runtime error aside) and leave the same files, with the same names and
bytes, the memory image included.

Usage: differential.py STATE LINUX_VEXTOOL WINDOWS_VEXTOOL
                       [--vexmap LINUX_VEXMAP WINDOWS_VEXMAP [--dumps DIR]] [--only NAME...]
       differential.py STATE LINUX_VEXTOOL WINDOWS_VEXTOOL --vexmap ... --self-check

--dumps names the directory of the guests' dumps (guest_dumps.py): vexmap
lists each, as its source and as its live machine.

--self-check runs the differential on one case of each program with one byte
of the Windows program's output changed, in a process of its own, and passes
only when that run fails for both: so a comparison that cannot fail is found.
"""
# SPDX-License-Identifier: MIT

import argparse
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from session import load
from vextest.sample_pc import make_sample
from vextest.support import bounded, first_difference, host_environment

# The byte that the Windows program locks while it changes an image
# (machine/windows/image_machine.cpp); the Linux program locks the whole file.
WINDOWS_LOCK_OFFSET = 0x7FFF_FFFF_FFFF_FF00
RUNTIME_ERROR = re.compile(rb"(Runtime error \d{3} at )[0-9A-F]{4}:[0-9A-F]{4}")
# The error numbers of the same refusal on the two systems: (Linux, Windows).
BROKEN_PIPE = (32, 232)
CLOSED_OUTPUT = (9, 6)
SIMULATED_PC_NAME = re.compile(rb"(Machine: the simulated PC \(VEXTOOL_MACHINE is not set\) )[^\r\n]*")


def elf_core(memory, cut=None):
    """An ELF64 core as QEMU's dump-guest-memory writes it: one PT_LOAD with
    memory at physical address 0; cut, when given, is where the file ends."""
    header = (b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
              + struct.pack("<HHIQQQIHHHHHH", 4, 62, 1, 0, 64, 0, 0, 64, 56, 1, 0, 0, 0))
    program = struct.pack("<IIQQQQQQ", 1, 7, 120, 0, 0, len(memory), len(memory), 0)
    core = header + program + memory
    return core if cut is None else core[:cut]


class Case:
    """args: the command line; files: name -> bytes (or None for a directory)
    in the directory; machine: the image PC.IMG (None: the default simulated
    PC); read_only: names made read-only; stdout: "pipe", "file", "broken",
    "closed" or "into:NAME" (that file of the case); codes: the (Linux, Windows) pair of exit codes when they differ;
    during: a function run while both programs run (it gets the two directories);
    program: "vextool" or "vexmap"; windows_args: the Windows program's command
    line where the system spells it otherwise (None: args)."""

    def __init__(self, name, args, files=None, machine=b"sim", read_only=(), stdout="pipe", codes=None,
                 during=None, machine_name="PC.IMG", program="vextool", windows_args=None):
        self.name, self.args, self.files, self.machine = name, args, files or {}, machine
        self.windows_args = args if windows_args is None else windows_args
        self.read_only, self.stdout, self.codes, self.during = read_only, stdout, codes, during
        self.machine_name, self.program = machine_name, program


def hold_locks_then(action, seconds):
    """A during-function: holds both programs' locks on PC.IMG in both
    directories for seconds, runs action on each image, then lets go."""
    def during(directories, started):
        fds = []
        for d in directories:
            fd = os.open(os.path.join(d, "PC.IMG"), os.O_RDWR)
            fcntl.flock(fd, fcntl.LOCK_EX)
            fcntl.lockf(fd, fcntl.LOCK_EX, 1, WINDOWS_LOCK_OFFSET, os.SEEK_SET)
            fds.append(fd)
        started.set()
        time.sleep(seconds)
        for d, fd in zip(directories, fds):
            action(os.path.join(d, "PC.IMG"))
            os.close(fd)  # both locks go with the descriptor
    return during


def cases(simulated, sample_memory, sample_dat, linux):
    """The table of cases. The IVT files are the Linux program's own output."""
    with tempfile.TemporaryDirectory() as tmp:
        (Path(tmp) / "V.DAT").write_bytes(sample_dat)
        (Path(tmp) / "PC.IMG").write_bytes(simulated)
        for args in (["v.dat", "v.ivt"], ["mem", "sim.ivt"]):
            bounded([linux, *args], 30, cwd=tmp, env=host_environment(tmp, Path(tmp) / "PC.IMG"),
                    stdout=subprocess.DEVNULL)
        ivt = (Path(tmp) / "V.IVT").read_bytes()
        own = (Path(tmp) / "SIM.IVT").read_bytes()
    small = b":a patch of two vectors\r\nInt60=1234:5678\r\nint61=FFFF:000F\r\n"
    mixed = (b"; not shown\r\n:shown\r\nInt62=0000:0001\r\nInt6=1\r\nIntXY=0000:0000\r\nInt21=0070:0000\r\n"
             b"Int63=F000:FFFF\r\nS\r\nInt64=1111:1111\r\n")
    quit_ = b"Int60=1234:5678\r\nQ\r\nInt61=1:1\r\n"
    big = b"".join(b"bad line %d\r\n" % i for i in range(6000))
    base = {"V.DAT": sample_dat, "V.IVT": ivt}
    sample = {"machine": sample_memory}
    table = [
        Case("usage screen", []),
        Case("usage screen for an unknown pair", ["v.dat", "x.foo"], base),
        Case("usage screen for a name too long", ["../dumps/vectable.dat", "con"], base),
        Case("mem con", ["mem", "con"]),
        Case("mem con more", ["mem", "con", "more"]),
        Case("memory console", ["memory", "console"], **sample),
        Case("dat con", ["v.dat", "con"], base, **sample),
        Case("dat con more", ["v.dat", "con", "more"], base),
        Case("dat con to a file", ["v.dat", "con"], base, stdout="file"),
        Case("mem con to a file", ["mem", "con"], stdout="file", **sample),
        Case("directory parts dropped", ["../v.dat", "sub\\X.IVT"], base),
        Case("drive dropped", ["c:V.Dat", "x.IVT"], base),
        Case("input found without regard to case", ["V.DAT", "x.txt"], {"v.dat": sample_dat}),
        Case("target replaced keeping its spelling", ["v.dat", "X.IVT"], {**base, "x.ivt": b"old"}),
        Case("ivt dat", ["v.ivt", "x.dat"], base),
        Case("ivt dat, 64 KiB of reader messages", ["big.ivt", "x.dat"], {"BIG.IVT": big}),
        Case("ivt dat, broken lines", ["mixed.ivt", "x.dat"], {"MIXED.IVT": mixed}),
        Case("ivt dat, quit", ["quit.ivt", "x.dat"], {"QUIT.IVT": quit_}),
    ]
    for target in ("x.dat", "x.ivt", "x.txt", "x.csv", "x.reg"):
        table.append(Case(f"mem {target}", ["mem", target]))
        table.append(Case(f"mem {target} on the sample", ["mem", target], **sample))
        if target != "x.dat":
            table.append(Case(f"dat {target}", ["v.dat", target], base, **sample))
    table += [
        Case("patch", ["small.ivt", "mem"], {"SMALL.IVT": small}),
        Case("patch, broken lines and a stop", ["mixed.ivt", "mem"], {"MIXED.IVT": mixed}),
        Case("patch, quit", ["quit.ivt", "mem"], {"QUIT.IVT": quit_}),
        Case("patch of the whole table", ["v.ivt", "mem"], base),
        Case("patch of the whole table, to a file", ["v.ivt", "mem"], base, stdout="file", **sample),
        Case("patch into a read-only image", ["small.ivt", "mem"], {"SMALL.IVT": small}, read_only=["PC.IMG"]),
        Case("patch of unchanged vectors into a read-only image", ["sim.ivt", "mem"], {"SIM.IVT": own},
             read_only=["PC.IMG"]),
        Case("the default simulated PC", ["mem", "con"], machine=None),
        Case("missing input", ["missing.dat", "x.txt"], base),
        Case("input that is a directory", ["d.ivt", "x.dat"], {"D.IVT": None}),
        Case("read-only target", ["v.dat", "ro.ivt"], {**base, "RO.IVT": b"keep"}, read_only=["RO.IVT"]),
        Case("target that is a directory", ["mem", "d.dat"], {"D.DAT": None}),
        Case("target that is the machine image", ["mem", "pc.dat"], machine_name="PC.DAT"),
        Case("machine image missing", ["mem", "con"], machine=b"none"),
        Case("machine image empty", ["mem", "con"], machine=b""),
        Case("machine image too short", ["mem", "x.dat"], machine=bytes(100)),
        Case("machine image a directory", ["mem", "con"], machine=b"dir"),
        Case("ELF core", ["mem", "x.txt"], machine=elf_core(sample_memory)),
        Case("ELF core cut short", ["mem", "x.txt"], machine=elf_core(sample_memory, cut=2000)),
        Case("ELF core under a patch", ["small.ivt", "mem"], {"SMALL.IVT": small}, machine=elf_core(simulated)),
        Case("compressed kdump", ["mem", "con"], machine=b"KDUMP   " + bytes(4096)),
        Case("Windows crash dump", ["mem", "con"], machine=b"PAGEDU64" + bytes(4096)),
        Case("standard output a broken pipe", ["mem", "con"], stdout="broken", codes=BROKEN_PIPE),
        Case("standard output closed", ["v.dat", "x.ivt"], base, stdout="closed", codes=CLOSED_OUTPUT),
        Case("standard output into the machine image", ["mem", "con"], stdout="into:PC.IMG"),
        Case("standard output into the output file", ["mem", "out.txt"], {"OUT.TXT": b""}, stdout="into:OUT.TXT"),
        Case("image cut short while waiting for the lock", ["small.ivt", "mem"], {"SMALL.IVT": small},
             during=hold_locks_then(lambda path: os.truncate(path, 0), 1.0)),
        Case("image held by another run past the wait", ["small.ivt", "mem"], {"SMALL.IVT": small},
             during=hold_locks_then(lambda path: None, 6.5)),
    ]
    return table


def vexmap_cases(simulated, sample_memory, sample_dat, dumps):
    """The table of vexmap's cases; dumps: name -> bytes of the guests' dumps."""
    image = {"DUMP.BIN": sample_memory}
    table = [
        Case("vexmap --help", ["--help"]),
        Case("vexmap --version", ["--version"]),
        Case("vexmap /? on Windows is --help", ["--help"], windows_args=["/?"]),
        Case("vexmap /? later on is a name", ["a.bin", "/?"]),
        Case("vexmap with two sources", ["a.bin", "b.bin"]),
        Case("vexmap, a path too long", ["x" * 300]),
        Case("vexmap on the live machine", []),
        Case("vexmap on the default simulated PC", [], machine=None),
        Case("vexmap mem on the sample", ["mem"], machine=sample_memory),
        Case("vexmap of a DAT file, owners from the live machine", ["v.dat"], {"V.DAT": sample_dat}),
        Case("vexmap of a DAT file found without regard to case", ["V.DAT"], {"v.dat": sample_dat}),
        Case("vexmap of an image", ["DUMP.BIN"], image),
        Case("vexmap of an image, to a file", ["DUMP.BIN"], image, stdout="file"),
        Case("vexmap of an image, to a broken pipe", ["DUMP.BIN"], image, stdout="broken", codes=BROKEN_PIPE),
        Case("vexmap of an image in a folder with a space", ["my dumps/DUMP.BIN"],
             {"my dumps/DUMP.BIN": sample_memory}),
        Case("vexmap of an image in a Cyrillic folder", ["дампы/ПК.BIN"], {"дампы/ПК.BIN": sample_memory}),
        Case("vexmap of the simulated PC as an image", ["SIM.IMG"], {"SIM.IMG": simulated}),
        Case("vexmap of an ELF core", ["CORE"], {"CORE": elf_core(sample_memory)}),
        Case("vexmap of an ELF core as the live machine", [], machine=elf_core(sample_memory)),
        Case("vexmap of an ELF core cut short", ["CORE"], {"CORE": elf_core(sample_memory, cut=2000)}),
        Case("vexmap of a missing image", ["missing.bin"]),
        Case("vexmap of a directory", ["D.BIN"], {"D.BIN": None}),
        Case("vexmap of an empty image", ["E.BIN"], {"E.BIN": b""}),
        Case("vexmap of an image too short", ["S.BIN"], {"S.BIN": bytes(100)}),
        Case("vexmap of a compressed kdump", ["K.BIN"], {"K.BIN": b"KDUMP   " + bytes(4096)}),
        Case("vexmap, machine image missing", [], machine=b"none"),
        Case("vexmap, machine image a directory", ["mem"], machine=b"dir"),
    ]
    # The comparison of two sources, and the undo file that sets NEW back to OLD.
    patched = bytearray(sample_memory)
    patched[0x84:0x88] = bytes.fromhex("78563412")  # INT 21h
    patched[0x180:0x184] = bytes.fromhex("1000cdab")  # INT 60h
    two = {"OLD.BIN": sample_memory, "NEW.BIN": bytes(patched)}
    table += [
        Case("vexmap OLD NEW, two vectors differ", ["OLD.BIN", "NEW.BIN"], two),
        Case("vexmap OLD NEW, none differ", ["OLD.BIN", "OLD.BIN"], two),
        Case("vexmap OLD NEW UNDO.IVT", ["OLD.BIN", "NEW.BIN", "undo.ivt"], two),
        Case("vexmap OLD NEW UNDO.IVT, the undo file replaced", ["OLD.BIN", "NEW.BIN", "UNDO.IVT"],
             {**two, "undo.ivt": b"old"}),
        Case("vexmap OLD NEW, the undo file a source", ["OLD.BIN", "NEW.BIN", "new.bin"], two),
        Case("vexmap OLD NEW, the undo file standard output", ["OLD.BIN", "NEW.BIN", "u.ivt"],
             {**two, "U.IVT": b""}, stdout="into:U.IVT"),
        Case("vexmap DAT and the live machine", ["v.dat", "mem"], {"V.DAT": sample_dat}, machine=bytes(patched)),
        Case("vexmap OLD NEW, one missing", ["OLD.BIN", "GONE.BIN"], two),
        Case("vexmap of an image that is standard output too", ["DUMP.BIN"], image, stdout="into:DUMP.BIN"),
        Case("vexmap, the machine image standard output too", [], stdout="into:PC.IMG"),
    ]
    for name, data in sorted(dumps.items()):
        table.append(Case(f"vexmap of {name}", [name], {name: data}))
        table.append(Case(f"vexmap of {name} as the live machine", [], machine=data))
    if len(dumps) >= 2:
        (a, first), (b, second) = sorted(dumps.items())[:2]
        table.append(Case(f"vexmap {a} {b} UNDO.IVT", [a, b, "undo.ivt"], {a: first, b: second}))
    for case in table:
        case.program = "vexmap"
    return table


def guest_dumps(directory):
    """The guests' dumps that guest_dumps.py made: file name -> bytes."""
    if not directory or not Path(directory).is_dir():
        return {}
    return {p.name: p.read_bytes() for p in sorted(Path(directory).iterdir()) if p.is_file()}


def prepare(case, directory, simulated):
    for name, data in case.files.items():
        if data is None:
            os.mkdir(os.path.join(directory, name))
        else:
            Path(directory, name).parent.mkdir(parents=True, exist_ok=True)
            Path(directory, name).write_bytes(data)
    machine = None if case.machine is None else case.machine
    if case.machine == b"sim" or case.machine is None:
        machine = simulated
    if case.machine == b"dir":
        os.mkdir(os.path.join(directory, case.machine_name))
    elif case.machine != b"none":
        Path(directory, case.machine_name).write_bytes(machine)
    for name in case.read_only:
        os.chmod(os.path.join(directory, name), 0o444)


def snapshot(directory):
    """Every file under directory: relative name -> bytes (None for a directory)."""
    files = {}
    for root, dirs, names in os.walk(directory):
        for n in dirs:
            files[os.path.relpath(os.path.join(root, n), directory)] = None
        for n in names:
            files[os.path.relpath(os.path.join(root, n), directory)] = Path(root, n).read_bytes()
    return files


def run_one(case, directory, command, env, timeout):
    """Runs command in directory with standard output as the case wants; the
    exit code and the output bytes. Standard error goes to a file beside the
    directory (error_path), for the report of a case that fails."""
    out_path = os.path.join(directory, "..", os.path.basename(directory) + ".out")
    with open(error_path(directory), "wb") as errors:
        return run_with_errors(case, directory, command, env, timeout, out_path, errors)


def error_path(directory):
    return os.path.join(directory, "..", os.path.basename(directory) + ".err")


def run_with_errors(case, directory, command, env, timeout, out_path, errors):
    if case.stdout == "broken":
        reader, writer = os.pipe()
        os.close(reader)
        try:
            r = bounded(command, timeout, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=writer,
                        stderr=errors)
        finally:
            os.close(writer)
        return r.returncode, b""
    if case.stdout == "closed":
        r = bounded(command, timeout, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=errors, preexec_fn=lambda: os.close(1))
        return r.returncode, b""
    if case.stdout.startswith("into:"):
        # Standard output opened on a file of the case (not emptied): the
        # memory image it would write into must keep its bytes.
        with open(os.path.join(directory, case.stdout[5:]), "r+b") as f:
            r = bounded(command, timeout, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=f,
                        stderr=errors)
        return r.returncode, b""
    if case.stdout == "file":
        with open(out_path, "wb") as f:
            r = bounded(command, timeout, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=f,
                        stderr=errors)
        return r.returncode, Path(out_path).read_bytes()
    r = bounded(command, timeout, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=errors)
    return r.returncode, r.stdout


def compare(case, linux, windows, corrupt):
    """The differences between the two runs, as lines."""
    (lcode, lout, lfiles), (wcode, wout, wfiles) = linux, windows
    if corrupt and wout:
        wout = bytes([wout[0] ^ 1]) + wout[1:]
    faults = []
    want = case.codes or (lcode, lcode)
    if (lcode, wcode) != want:
        faults.append(f"exit codes {lcode} (Linux) and {wcode} (Windows), expected {want[0]} and {want[1]}")
    lout, wout = RUNTIME_ERROR.sub(rb"\1XXXX:XXXX", lout), RUNTIME_ERROR.sub(rb"\1XXXX:XXXX", wout)
    if lout != wout:
        at = first_difference(lout, wout)
        faults.append(f"standard output differs at byte {at} ({len(lout)} and {len(wout)} bytes): "
                      f"Linux {lout[max(0, at - 40):at + 40]!r}, Windows {wout[max(0, at - 40):at + 40]!r}")
    for name in sorted(set(lfiles) | set(wfiles)):
        if name not in wfiles:
            faults.append(f"{name}: left by Linux only")
        elif name not in lfiles:
            faults.append(f"{name}: left by Windows only")
        elif lfiles[name] != wfiles[name]:
            faults.append(f"{name}: different bytes")
    return faults


def run_case(case, session, programs, simulated, corrupt):
    with tempfile.TemporaryDirectory(prefix="vextool-differential-") as tmp:
        dirs = [os.path.join(tmp, "linux"), os.path.join(tmp, "windows")]
        for d in dirs:
            os.mkdir(d)
            prepare(case, d, simulated)
        machine = {} if case.machine is None else {"VEXTOOL_MACHINE": case.machine_name}
        lenv = dict(host_environment(dirs[0], "x"), **machine)
        if case.machine is None:
            lenv.pop("VEXTOOL_MACHINE")
        wenv = dict(session.env, **machine)
        linux_program, windows_program = programs[case.program]
        commands = [[linux_program, *case.args], ["wine", windows_program, *case.windows_args]]
        results = [None, None]
        started = threading.Event()
        helper = None
        if case.during:
            helper = threading.Thread(target=case.during, args=(dirs, started))
            helper.start()
            started.wait(30)

        def side(i):
            code, out = run_one(case, dirs[i], commands[i], [lenv, wenv][i], 60)
            # Under load Wine now and then ends with 1 before the program has
            # run: no output, no message (neither program ends so: VEXMAP's
            # exit 1 comes with its comparison). Such a start is made again once.
            if (i == 1 and code == 1 and not out and not case.during
                    and not Path(error_path(dirs[i])).read_bytes()):
                print(f"note: {case.name}: Wine ended with 1 before the program ran; run again")
                code, out = run_one(case, dirs[i], commands[i], [lenv, wenv][i], 60)
            results[i] = code, out

        threads = [threading.Thread(target=side, args=(i,)) for i in (0, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if helper:
            helper.join()
        for d in dirs:
            for root, subdirs, names in os.walk(d):
                for n in subdirs + names:
                    os.chmod(os.path.join(root, n), 0o755 if n in subdirs else 0o644)
        snapshots = [snapshot(d) for d in dirs]
        if case.machine is None:
            # The default simulated PC: each system's own place for it.
            state = Path(dirs[0], "vextool", "machine.img")
            local = session.local_app_data()
            snapshots[1]["vextool/machine.img"] = (local / "vextool" / "machine.img").read_bytes()
            snapshots[0].pop("vextool/machine.img", None)
            snapshots[0].pop("vextool", None)
            snapshots[0]["vextool/machine.img"] = state.read_bytes() if state.exists() else b"missing"
        if case.machine is None and case.program == "vexmap":
            # Its header names the default simulated PC by each system's path.
            results = [(code, SIMULATED_PC_NAME.sub(rb"\1PATH", out)) for code, out in results]
        linux = (*results[0], snapshots[0])
        windows = (*results[1], snapshots[1])
        faults = compare(case, linux, windows, corrupt)
        if faults:
            said = Path(error_path(dirs[1])).read_bytes()[-400:]
            faults.append(f"the Windows run's standard error (Wine's own words among it): {said!r}")
        return faults


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("state")
    parser.add_argument("linux_vextool")
    parser.add_argument("windows_vextool")
    parser.add_argument("--vexmap", nargs=2, metavar=("LINUX_VEXMAP", "WINDOWS_VEXMAP"))
    parser.add_argument("--dumps")
    parser.add_argument("--only", nargs="+")
    parser.add_argument("--corrupt", action="store_true")
    parser.add_argument("--self-check", action="store_true")
    options = parser.parse_args(argv)
    programs = {"vextool": (options.linux_vextool, options.windows_vextool)}
    if options.vexmap:
        programs["vexmap"] = tuple(options.vexmap)
    session = load(options.state, *(windows for _, windows in programs.values()))
    if options.self_check:
        # The same programs, made to see a wrong output: each case must fail.
        wanted = ["dat con"] + (["vexmap of an image"] if options.vexmap else [])
        vexmap = ["--vexmap", *options.vexmap] if options.vexmap else []
        run = bounded([sys.executable, __file__, options.state, *programs["vextool"], *vexmap, "--corrupt",
                       "--only", *wanted], 300, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = run.stdout.decode("utf-8", "replace")
        if run.returncode == 1 and all(f"FAIL: {name}: standard output differs" in text for name in wanted):
            print("a wrong byte of output fails the differential run:", ", ".join(wanted))
            return 0
        print(f"FAIL: the differential run with a wrong byte ended with {run.returncode}:\n{text}")
        return 1
    simulated = session_simulated_pc(options.linux_vextool)
    memory, dat = make_sample()
    table = cases(simulated, memory, dat, options.linux_vextool)
    if options.vexmap:
        table += vexmap_cases(simulated, memory, dat, guest_dumps(options.dumps))
    if options.only:
        table = [c for c in table if c.name in options.only]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda c: run_case(c, session, programs, simulated, options.corrupt), table))
    failed = 0
    for case, faults in zip(table, results):
        for fault in faults:
            print(f"FAIL: {case.name}: {fault}")
        failed += bool(faults)
    print(f"{len(table) - failed} of {len(table)} cases alike")
    return 1 if failed or not table else 0


def session_simulated_pc(linux_program):
    """The Linux program's simulated PC, made in a directory of its own."""
    with tempfile.TemporaryDirectory() as tmp:
        env = host_environment(tmp, "x")
        env.pop("VEXTOOL_MACHINE")
        bounded([linux_program, "mem", "con"], 30, cwd=tmp, env=env, stdout=subprocess.DEVNULL)
        return Path(tmp, "vextool", "machine.img").read_bytes()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
