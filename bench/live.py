#!/usr/bin/env python3
"""The live table of a running QEMU guest, three ways, in one run.

    bench/live.py [--build DIR] [--runs N]

A guest without a disk (QEMU's BIOS, idle once it finds nothing to boot) is
read by a listing (`vextool mem con`, to a file), a REG export (`vextool
mem x.reg`) and the owner listing (`vexmap`, to a file):

  - over the debugger port (VEXTOOL_MACHINE=gdb:127.0.0.1:PORT);
  - over the guest's RAM file (memory-backend-file, share=on);
  - by QEMU's own monitor route: stop, pmemsave 0 0x110000 to a file, cont,
    then vextool on the file.

For each: the requests sent (over the port, counted by a relay between the
program and QEMU: all packets, and the memory reads), the bytes moved (both
directions of the port; the dump's size for pmemsave), and the median wall
time of N runs. Goals: over the port, at most 1 + (distinct 4 KiB blocks
behind the vectors) memory reads, and a run under 3 times the RAM file's
(vextool's commands); vexmap, which reads the memory that DOS's structures
would be in as well, is shown against vextool's listing over the port.
Exits 1 if a goal is missed. Not part of the tests.
"""
# SPDX-License-Identifier: MIT
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree from the package
from vextest.live_support import RUN_DEADLINE, Relay, blocks_behind, run_host  # noqa: E402
from vextest.qemu import Qemu  # noqa: E402

PORT_RATIO_LIMIT = 3.0


def run(program, work, machine, args):
    started = time.perf_counter()
    with open(os.path.join(work, "out.txt"), "wb") as out:
        code = run_host(program, list(args), work, machine, stdout=out, timeout=RUN_DEADLINE).returncode
    took = time.perf_counter() - started
    assert code == 0, (machine, args, open(os.path.join(work, "out.txt"), "rb").read()[-300:])
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=21)
    options = parser.parse_args()
    program = os.path.join(os.path.abspath(options.build), "vextool")
    vexmap = os.path.join(os.path.abspath(options.build), "vexmap")
    if shutil.which("qemu-system-i386") is None:
        print("QEMU is not installed (Debian: apt-get install qemu-system-x86)")
        return 2
    work = tempfile.mkdtemp(prefix="vextool-bench-live-")
    failed = False
    try:
        qemu = Qemu(work, "tcp:127.0.0.1:0")
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    try:
        port = qemu.gdb_port()
        relay = Relay(("127.0.0.1", port))
        dump = os.path.join(work, "pmemsave.bin")
        blocks = len(blocks_behind(qemu.memory(0, 1024), 4096))
        print("guest: QEMU's BIOS, no disk; %d distinct 4 KiB blocks behind the vectors" % blocks)
        print("%-8s %-9s %9s %9s %11s %10s %7s" % ("command", "route", "requests", "mem reads", "bytes", "wall ms",
                                                   "ratio"))
        listing = None  # vextool's listing over the port: (requests, memory reads, ms)
        for name, program, args in (("listing", program, ("mem", "con")), ("REG", program, ("mem", "x.reg")),
                                    ("vexmap", vexmap, ())):
            relay.reset()
            run(program, work, "gdb:127.0.0.1:%d" % relay.port, args)
            relay.done.wait(10)
            counts = (relay.packets, relay.memory_reads, relay.sent + relay.received)
            times = {"port": [], "RAM file": [], "pmemsave": []}
            for _ in range(options.runs):
                times["port"].append(run(program, work, "gdb:127.0.0.1:%d" % port, args))
                times["RAM file"].append(run(program, work, qemu.ram, args))
                started = time.perf_counter()
                qemu.execute("stop")
                qemu.human('pmemsave 0 0x110000 "%s"' % dump)
                qemu.execute("cont")
                run(program, work, dump, args)
                times["pmemsave"].append(time.perf_counter() - started)
            median = {route: statistics.median(t) * 1000 for route, t in times.items()}
            base = median["RAM file"]
            rows = (("port", "%d" % counts[0], "%d" % counts[1], "%d" % counts[2]),
                    ("RAM file", "0", "0", "mapped"),
                    ("pmemsave", "3 (QMP)", "-", "%d" % 0x110000))
            for route, requests, reads, moved in rows:
                print("%-8s %-9s %9s %9s %11s %10.2f %6.1fx" % (name, route, requests, reads, moved, median[route],
                                                               median[route] / base))
            if name == "vexmap":
                print("  vexmap over the port: %d requests, %d memory reads, %.2f ms; vextool's listing: "
                      "%d, %d, %.2f ms (%.1fx its time)" % (counts[0], counts[1], median["port"], *listing,
                                                            median["port"] / listing[2]))
                continue
            listing = listing or (counts[0], counts[1], median["port"])
            reads_ok = counts[1] <= 1 + blocks
            time_ok = median["port"] < PORT_RATIO_LIMIT * base
            print("  goal: memory reads %d <= 1 + %d: %s; port %.2f ms < %.1f x RAM file %.2f ms: %s"
                  % (counts[1], blocks, "pass" if reads_ok else "FAIL", median["port"], PORT_RATIO_LIMIT, base,
                     "pass" if time_ok else "FAIL"))
            failed |= not (reads_ok and time_ok)
    finally:
        qemu.close()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
