#!/usr/bin/env python3
"""vexmap against vextool's listing of the same machine, in one run.

    bench/vexmap_bench.py [--build DIR] IMAGE

IMAGE is a guest's memory with DOS in it (a FreeDOS guest's 16 MiB RAM file,
say). For it, and for an image of the same size with no DOS in it (all
zero but the BIOS's vectors), it measures:

  - the instructions of one run (callgrind: exact and repeatable) of
    `vexmap` and of `vextool mem con`, both with the image as the machine;
  - over a debugger port (the tests' fake stub serving the same memory):
    the requests, the memory requests and the bytes fetched of each program,
    and the median wall time of 5 runs.

Goals: vexmap under 3 times the instructions of vextool's listing; the image
with no DOS in it no dearer than the one with DOS. Exits 1 if a goal is
missed. Not part of the tests.
"""
# SPDX-License-Identifier: MIT
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree from the package
from vextest.fake_stub import FakeStub  # noqa: E402

RATIO_LIMIT = 3.0
RUNS = 5


def environment(work, machine):
    return {"PATH": "/usr/bin:/bin", "HOME": work, "XDG_STATE_HOME": os.path.join(work, "state"),
            "VEXTOOL_MACHINE": machine}


def instructions(command, work, machine):
    out = os.path.join(work, "callgrind.out")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, *command],
                         env=environment(work, machine), cwd=work, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=300)
    found = re.search(rb"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not found:
        sys.exit(f"callgrind of {command}: {run.stderr[-300:]!r}")
    return int(found[1])


def over_port(command, work, memory):
    times = []
    for _ in range(RUNS):
        with FakeStub(bytearray(memory)) as stub:
            started = time.monotonic()
            subprocess.run(command, env=environment(work, "gdb:" + stub.address), cwd=work,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)
            times.append(time.monotonic() - started)
            reads = [r for r in stub.requests if r.startswith("m")]
            fetched = sum(int(r[1:].split(",")[1], 16) for r in reads)
            requests = len(stub.requests)
    return requests, len(reads), fetched, statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("image")
    a = parser.parse_args()
    vexmap = [os.path.join(a.build, "vexmap")]
    vextool = [os.path.join(a.build, "vextool"), "mem", "con"]
    with open(a.image, "rb") as f:
        with_dos = f.read()
    without = bytearray(len(with_dos))
    without[:1024] = with_dos[:1024]  # the same vectors, no memory chain behind them
    failed = False
    with tempfile.TemporaryDirectory(prefix="vexmap-bench-") as work:
        print(f"{'machine':14} {'program':8} {'instructions':>12} {'requests':>9} {'memory':>7} {'bytes':>8} {'time':>8}")
        counted = {}
        for name, memory in (("with DOS", with_dos), ("without DOS", bytes(without))):
            image = os.path.join(work, "image.bin")
            with open(image, "wb") as f:
                f.write(memory)
            for program, command in (("vextool", vextool), ("vexmap", vexmap)):
                n = instructions(command, work, image)
                counted[name, program] = n
                requests, reads, fetched, median = over_port(command, work, memory[:0x110000])
                print(f"{name:14} {program:8} {n:12,} {requests:9} {reads:7} {fetched:8} {median * 1000:7.1f}ms")
        ratio = counted["with DOS", "vexmap"] / counted["with DOS", "vextool"]
        print(f"vexmap / vextool mem con: {ratio:.2f} (goal: under {RATIO_LIMIT})")
        failed |= ratio >= RATIO_LIMIT
        if counted["without DOS", "vexmap"] > counted["with DOS", "vexmap"]:
            print("goal missed: the image without DOS costs more than the one with DOS")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
