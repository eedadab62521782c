#!/usr/bin/env python3
"""The benchmark of the host program against the floor, in one run.

    bench/run.py [--build DIR] [--runs N] [--markdown FILE] [--no-dos] ...

For every host conversion it measures, side by side and in the same rounds:

  - the wall time of `vextool SOURCE TARGET`, of `cp` copying a file of the
    same size as the conversion's output (file and standard output together),
    and of `true` as the bare process: many rounds, each in a fresh random
    order, medians and ratios;
  - the system calls of one run (strace), with the writes and the uses of the
    memory image picked out;
  - the instructions of one run (callgrind: exact and repeatable);

then reads IVT files of 1 MB and 100 MB (IVT2DAT): the time must grow in
proportion to the size and the peak memory not at all; and, when
build/VEXTOOL.COM is there, the DOS part (bench/dos_bench.py): every
conversion on FreeDOS under QEMU with -icount and in DOSBox at fixed cycles,
against the least a DOS program must do for the same bytes.

With --markdown FILE it also writes the tables as Markdown: the figures (sizes,
times, instruction counts) that the README does not keep, since every change
moves them.

It prints a table, checks the targets (pass/fail) and exits 1 if one fails.
Every command runs with standard output to a regular file and a small fixed
environment, in a fresh temporary directory. Not part of the tests.
"""
# SPDX-License-Identifier: MIT

import argparse
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree from the package
from vextest import dos_bench  # noqa: E402
from vextest.bench import ROOT, Report, fail, machine_description, program_conversions  # noqa: E402

HERE = os.path.join(ROOT, "bench")

# Targets.
WALL_RATIO_LIMIT = 1.2        # conversion / cp of the same bytes
IVT_SMALL_MB = 1              # the big IVT file is read against one of this size:
IVT_TIME_SLACK = 1.25         # its time may grow at most this much faster than its size,
IVT_PEAK_SLACK_KIB = 512      # its peak memory by at most this (noise), whatever the size
OUTPUT_BUFFER = 64 * 1024     # one write per this many bytes of output, or fewer


def tool(name):
    path = shutil.which(name)
    if path is None:
        fail(f"{name} not found (apt-get install {name})")
    return path


def median_ms(samples):
    return statistics.median(samples) / 1e6


class Runner:
    """Runs commands in one directory with one environment, stdout to a file."""

    def __init__(self, directory, env):
        self.directory = directory
        self.env = env
        self.stdout_path = os.path.join(directory, "stdout.out")

    def spawn(self, argv, stdout_path=None):
        """Runs argv once; returns (nanoseconds, exit status)."""
        fd = os.open(stdout_path or self.stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            actions = [
                (os.POSIX_SPAWN_DUP2, fd, 1),
                (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
            ]
            start = time.perf_counter_ns()
            pid = os.posix_spawn(argv[0], argv, self.env, file_actions=actions)
            _, status = os.waitpid(pid, 0)
            elapsed = time.perf_counter_ns() - start
        finally:
            os.close(fd)
        return elapsed, os.waitstatus_to_exitcode(status)

    def run(self, argv, stdout_path=None):
        _, code = self.spawn(argv, stdout_path)
        if code != 0:
            fail(f"{' '.join(argv)} ended with {code}")

    def interleaved(self, commands, rounds, warmup=3):
        """Times every command once per round, in a fresh random order each
        round; returns {key: [nanoseconds, ...]}."""
        samples = {key: [] for key in commands}
        keys = list(commands)
        for r in range(warmup + rounds):
            random.shuffle(keys)
            for key in keys:
                elapsed, code = self.spawn(commands[key])
                if code != 0:
                    fail(f"{' '.join(commands[key])} ended with {code}")
                if r >= warmup:
                    samples[key].append(elapsed)
        return samples

    def instructions(self, argv, valgrind):
        """Instructions executed by one run, counted by callgrind."""
        out = os.path.join(self.directory, "callgrind.out")
        self.run([valgrind, "--tool=callgrind", "-q", f"--callgrind-out-file={out}"] + argv)
        with open(out) as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    count = int(line.split()[1])
                    break
            else:
                fail(f"no instruction count for {' '.join(argv)}")
        os.unlink(out)
        return count

    def syscalls(self, argv, strace):
        """The system calls of one run: a list of (name, argument text)."""
        out = os.path.join(self.directory, "strace.out")
        self.run([strace, "-f", "-qq", "-y", "-o", out] + argv)
        calls = []
        pattern = re.compile(r"^(?:\d+ +)?(\w+)\((.*)$")
        with open(out) as f:
            for line in f:
                m = pattern.match(line)
                if m and not line.startswith(("+++", "---")):
                    calls.append((m.group(1), m.group(2)))
        os.unlink(out)
        return calls


def fd_path(arguments):
    """The path strace -y shows for the first argument, a file descriptor."""
    m = re.match(r"-?\d+<([^>]*)>", arguments)
    return m.group(1) if m else None


def check_syscalls(calls, output_file, output_bytes, stdout_bytes, flush_points, image):
    """The rules of few system calls: one write per 64 KiB of output (plus the
    points where the program must show its console text at once), the memory
    image opened and mapped once and never read. Returns (writes, writes
    needed at most, faults)."""
    faults = []
    file_writes = stdout_writes = 0
    image_opens = image_maps = image_reads = 0
    for name, arguments in calls:
        path = fd_path(arguments)
        if name in ("write", "writev", "pwrite64"):
            if path is not None and output_file is not None and os.path.basename(path).upper() == output_file.upper():
                file_writes += 1
            elif arguments.startswith("1<"):
                stdout_writes += 1
            else:
                faults.append(f"write elsewhere: {arguments[:60]}")
        elif name in ("open", "openat") and image in arguments:
            image_opens += 1
        elif name == "mmap" and f"<{image}>" in arguments:
            image_maps += 1
        elif name in ("read", "pread64", "readv") and path == image:
            image_reads += 1
    allowed_file = math.ceil(output_bytes / OUTPUT_BUFFER)
    allowed_stdout = math.ceil(stdout_bytes / OUTPUT_BUFFER) + flush_points
    if file_writes > allowed_file:
        faults.append(f"{file_writes} writes to the output file, {allowed_file} needed")
    if stdout_writes > allowed_stdout:
        faults.append(f"{stdout_writes} writes to standard output, {allowed_stdout} needed")
    if image_opens > 1 or image_maps > 1 or image_reads > 0:
        faults.append(f"image opened {image_opens}x, mapped {image_maps}x, read {image_reads}x")
    return file_writes + stdout_writes, allowed_file + allowed_stdout, faults


def make_machine(vextool, work):
    """The default simulated PC of the host program, as an image file."""
    state = os.path.join(work, "state")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "XDG_STATE_HOME": state}
    subprocess.run([vextool, "mem", "con"], env=env, stdout=subprocess.DEVNULL, check=True)
    image = os.path.join(work, "pc.img")
    shutil.copyfile(os.path.join(state, "vextool", "machine.img"), image)
    return image


def host_conversions(args, vextool, runner, image, report):
    cp, true = tool("cp"), tool("true")
    strace, valgrind = tool("strace"), tool("valgrind")
    run_dir = runner.directory

    # One reference run of each conversion for its output size.
    rows = []
    for kind, source, target in program_conversions():
        argv = [vextool, source, target]
        runner.run(argv)
        with open(runner.stdout_path, "rb") as f:
            stdout = f.read()
        output_file = None if target in ("con", "mem") else target.upper()
        content = b""
        if output_file:
            with open(os.path.join(run_dir, output_file), "rb") as f:
                content = f.read()
        source_copy = f"CP{kind}.BIN"
        with open(os.path.join(run_dir, source_copy), "wb") as f:
            f.write(content + stdout)
        # The places where the program must show console text at once: the
        # two warnings and each vector of a patch run; in a run that writes a
        # file, its announcement, handed to the system before the conversion
        # runs, so that only what comes after it counts against the buffer.
        buffered = stdout
        if kind == "IVT2MEM":
            flush_points = 2 + stdout.count(b"PATCHing")
        elif output_file:
            flush_points = 1
            announced = stdout.find(b"Conversion Type: ")
            buffered = stdout[stdout.index(b"\r\n", announced) + 2:] if announced >= 0 else stdout
        else:
            flush_points = 0
        rows.append({
            "kind": kind,
            "argv": argv,
            "command": f"vextool {source} {target}",
            "cp": [cp, source_copy, "CPOUT.BIN"],
            "output_file": output_file,
            "file_bytes": len(content),
            "stdout_bytes": len(stdout),
            "buffered_stdout_bytes": len(buffered),
            "bytes": len(content) + len(stdout),
            "flush_points": flush_points,
        })

    # Wall time: all conversions, their copies and `true`, interleaved.
    commands = {"true": [true]}
    for row in rows:
        commands[row["kind"]] = row["argv"]
        commands["cp " + row["kind"]] = row["cp"]
    print(f"timing {len(commands)} commands, {args.runs} rounds ...", file=sys.stderr)
    samples = runner.interleaved(commands, args.runs)

    print("counting instructions and system calls ...", file=sys.stderr)
    true_row = {
        "time": median_ms(samples["true"]),
        "instructions": runner.instructions([true], valgrind),
        "syscalls": len(runner.syscalls([true], strace)),
    }
    for row in rows:
        row["time"] = median_ms(samples[row["kind"]])
        row["cp_time"] = median_ms(samples["cp " + row["kind"]])
        row["ratio"] = row["time"] / row["cp_time"]
        row["instructions"] = runner.instructions(row["argv"], valgrind)
        row["cp_instructions"] = runner.instructions(row["cp"], valgrind)
        calls = runner.syscalls(row["argv"], strace)
        row["syscalls"] = len(calls)
        row["cp_syscalls"] = len(runner.syscalls(row["cp"], strace))
        row["writes"], row["writes_needed"], row["syscall_faults"] = check_syscalls(
            calls, row["output_file"], row["file_bytes"], row["buffered_stdout_bytes"], row["flush_points"], image)
        row["faults"] = []
        if row["instructions"] > row["cp_instructions"]:
            row["faults"].append("more instructions than cp")
        if row["ratio"] > WALL_RATIO_LIMIT:
            row["faults"].append(f"slower than {WALL_RATIO_LIMIT}x cp")
        row["faults"] += row["syscall_faults"]

    report.section("Host conversions")
    report.note(f"Median wall time of {args.runs} interleaved rounds; cp copies a file of the "
                f"conversion's output size (file and standard output); instructions by callgrind, "
                f"system calls by strace, one run each; writes: to the output file and standard output, "
                f"against one per 64 KiB and one per place where console text must show at once. "
                f"`true`: {true_row['time']:.3f} ms, "
                f"{true_row['instructions']:,} instructions, {true_row['syscalls']} system calls.")
    header = ["conversion", "command", "output bytes", "vextool ms", "cp ms", "ratio",
              "vextool instr", "cp instr", "vextool syscalls", "cp syscalls", "writes (of at most)", "result"]
    table = []
    for row in rows:
        table.append([
            row["kind"], row["command"], f"{row['bytes']:,}", f"{row['time']:.3f}", f"{row['cp_time']:.3f}",
            f"{row['ratio']:.2f}", f"{row['instructions']:,}", f"{row['cp_instructions']:,}",
            str(row["syscalls"]), str(row["cp_syscalls"]), f"{row['writes']} of {row['writes_needed']}",
            "pass" if not row["faults"] else "FAIL: " + "; ".join(row["faults"]),
        ])
    report.table(header, table)
    return all(not row["faults"] for row in rows)


def make_ivt_files(runner, megabytes):
    """The two kinds of file of bench/ivt_read.sh, of the given size: the
    writer's IVT file repeated (section echoes, comments, interrupt lines), and
    interrupt lines only. Returns {kind: name}."""
    size = megabytes * 1000 * 1000
    with open(os.path.join(runner.directory, "X.IVT"), "rb") as f:
        written = f.read()
    lines = b"".join(b"Int%02X=%04X:%04X\r\n" % (i, 0xF000 + i, 0x1000 * (i % 16) + i) for i in range(256))
    files = {}
    for kind, unit in (("written", written), ("lines", lines)):
        name = f"{kind[0]}{megabytes}.ivt"  # within the program's 12 characters
        with open(os.path.join(runner.directory, name), "wb") as f:
            f.write(unit * (size // len(unit)))
        files[kind] = name
    return files


def peak_kib(runner, argv, helper):
    out = subprocess.run([helper, runner.stdout_path] + argv, cwd=runner.directory, env=runner.env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if out.returncode != 0:
        fail(f"{' '.join(argv)} ended with {out.returncode}: {out.stderr}")
    return int(out.stdout.split()[-1])


def big_ivt(args, vextool, runner, report):
    helper = os.path.join(runner.directory, "peak_rss")
    subprocess.run([tool("cc"), "-O2", "-o", helper, os.path.join(HERE, "peak_rss.c")], check=True)
    small, big = make_ivt_files(runner, IVT_SMALL_MB), make_ivt_files(runner, args.ivt_mb)
    print(f"reading IVT files of {IVT_SMALL_MB} MB and {args.ivt_mb} MB, {args.ivt_runs} rounds ...",
          file=sys.stderr)
    rows = []
    ok = True
    for kind in small:
        commands = {size: [vextool, files[kind], "big.dat"] for size, files in (("small", small), ("big", big))}
        samples = runner.interleaved(commands, args.ivt_runs, warmup=1)
        time = {size: median_ms(samples[size]) for size in commands}
        peak = {size: peak_kib(runner, argv, helper) for size, argv in commands.items()}
        bytes_of = {size: os.path.getsize(os.path.join(runner.directory, argv[1])) for size, argv in commands.items()}
        size_ratio = bytes_of["big"] / bytes_of["small"]
        time_ratio = time["big"] / time["small"]
        faults = []
        if time_ratio > size_ratio * IVT_TIME_SLACK:
            faults.append(f"time grows faster than the size ({time_ratio:.0f}x for {size_ratio:.0f}x the bytes)")
        if peak["big"] > peak["small"] + IVT_PEAK_SLACK_KIB:
            faults.append(f"peak memory grows with the size")
        ok = ok and not faults
        rows.append([kind, f"{bytes_of['small']:,}", f"{bytes_of['big']:,}", f"{time['small']:.1f}",
                     f"{time['big']:.1f}", f"{time_ratio:.1f} for {size_ratio:.1f}", f"{peak['small']:,}",
                     f"{peak['big']:,}", "pass" if not faults else "FAIL: " + "; ".join(faults)])
        for argv in commands.values():
            os.unlink(os.path.join(runner.directory, argv[1]))
    report.section(f"IVT2DAT of {IVT_SMALL_MB} MB and {args.ivt_mb} MB files")
    report.note(f"`vextool FILE big.dat`: median wall time of {args.ivt_runs} interleaved rounds, peak "
                f"resident memory of one run (KiB). Targets: the time grows in proportion to the size "
                f"(at most {IVT_TIME_SLACK}x faster), the peak memory not at all (at most "
                f"{IVT_PEAK_SLACK_KIB} KiB of noise).")
    report.table(["file", "small bytes", "big bytes", "small ms", "big ms", "time ratio for size ratio",
                  "small peak KiB", "big peak KiB", "result"], rows)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build directory")
    parser.add_argument("--runs", type=int, default=200, help="rounds of the host conversions")
    parser.add_argument("--ivt-mb", type=int, default=100, help="size of the big IVT files in MB")
    parser.add_argument("--ivt-runs", type=int, default=11, help="rounds of the big IVT reads")
    parser.add_argument("--no-host", action="store_true", help="skip the host conversions")
    parser.add_argument("--no-ivt", action="store_true", help="skip the big IVT file")
    parser.add_argument("--no-dos", action="store_true", help="skip the DOS program")
    parser.add_argument("--markdown", metavar="FILE", help="also write the tables as Markdown")
    args = parser.parse_args()

    markdown = os.path.abspath(args.markdown) if args.markdown else None
    args.build = os.path.abspath(args.build)
    vextool = os.path.join(args.build, "vextool")
    if not os.access(vextool, os.X_OK):
        fail(f"{vextool} not built")
    work = tempfile.mkdtemp(prefix="vextool-bench-")
    try:
        image = make_machine(vextool, work)
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir)
        os.chdir(run_dir)
        # A small fixed environment, with the caller's locale: cp's start-up
        # cost depends on it, as it does for a user.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "VEXTOOL_MACHINE": image}
        env.update({k: v for k, v in os.environ.items() if k == "LANG" or k.startswith("LC_")})
        runner = Runner(run_dir, env)
        # The inputs: the simulated PC's table as a DAT image and an IVT file.
        runner.run([vextool, "mem", "x.dat"])
        runner.run([vextool, "mem", "x.ivt"])
        report = Report()
        report.note(f"Machine: {machine_description()}.")
        ok = True
        if not args.no_host:
            ok = host_conversions(args, vextool, runner, image, report) and ok
        if not args.no_ivt:
            ok = big_ivt(args, vextool, runner, report) and ok
        if not args.no_dos:
            ok = dos_bench.run(args.build, program_conversions(), report, os.path.join(work, "dos")) and ok
        report.section("Targets")
        report.note("all met" if ok else "NOT all met (see FAIL above)")
        sys.stdout.write(report.text())
        if markdown:
            command = "bench/run.py" + "".join(" " + a for a in sys.argv[1:])
            with open(markdown, "w") as f:
                f.write(report.markdown(command))
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
