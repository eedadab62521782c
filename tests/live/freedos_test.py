#!/usr/bin/env python3
"""A running FreeDOS guest as the machine, beside VEXTOOL.COM in that guest.

One boot of the FreeDOS floppy under QEMU, with a debugger port and the RAM
in a shared file. In the guest, VEXTOOL.COM writes the table (MEM G1.DAT, and
the listing MEM CON); then HOLD.COM 1 holds the batch file while the host
program, over the port and over the RAM file, writes the same two; the host
patches 60h over the port and 61h over the RAM file; after the hold,
VEXTOOL.COM lists again (it must see both patches) and patches 62h; at
HOLD.COM 2 the host must see that patch over both routes. So the host and the
guest agree, in both directions, on a running DOS's table.

Usage: freedos_test.py --host VEXTOOL --com VEXTOOL.COM --hold HOLD.COM
       --poweroff POWEROFF.COM --floppy FREEDOS.IMG
Exit code 77 (skipped) where QEMU and mtools are not there.
"""
# SPDX-License-Identifier: MIT
import argparse
import os
import shutil
import sys
import tempfile
from pathlib import Path

from vextest import SKIPPED, freedos
from vextest.live_support import run_host


def host(program, work, machine, *args):
    run = run_host(program, list(args), work, machine)
    assert run.returncode == 0, (machine, args, run.stdout[-300:])
    return run.stdout


def main():
    parser = argparse.ArgumentParser()
    for option in ("--host", "--com", "--hold", "--poweroff", "--floppy"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    missing = freedos.tools_missing()
    if missing:
        print("SKIPPED: " + missing)
        return SKIPPED
    program = os.path.abspath(options.host)
    work = Path(tempfile.mkdtemp(prefix="vextool-freedos-live-"))
    try:
        files = work / "files"
        files.mkdir()
        shutil.copyfile(options.com, files / "VEXTOOL.COM")
        shutil.copyfile(options.hold, files / "HOLD.COM")
        (files / "P.IVT").write_bytes(b"Int62=0BAD:F00D\r\n")
        (work / "P.IVT").write_bytes(b"Int60=1234:5678\r\n")
        (work / "Q.IVT").write_bytes(b"Int61=ABCD:0010\r\n")
        # The debugger port on a Unix socket in the work directory: a TCP port
        # found free beforehand could be taken by another process before QEMU
        # listens on it (TCP is the QEMU live test's).
        port = str(work / "gdb.sock")
        port_machine = "gdb:" + port
        ram = str(work / "RAM.BIN")  # where boot() keeps the guest's RAM
        seen = {}

        def on_hold(n):
            if n == 1:
                for route, machine in (("port", port_machine), ("RAM file", ram)):
                    seen[route, "listing"] = host(program, work, machine, "mem", "con")
                    host(program, work, machine, "mem", "x.dat")
                    seen[route, "table"] = (work / "X.DAT").read_bytes()
                host(program, work, port_machine, "p.ivt", "mem")
                host(program, work, ram, "q.ivt", "mem")
            elif n == 2:
                for route, machine in (("port", port_machine), ("RAM file", ram)):
                    seen[route, "after the guest's patch"] = host(program, work, machine, "mem", "con")

        batch = ["VEXTOOL MEM G1.DAT > NUL", "VEXTOOL MEM CON > G1.TXT", "HOLD 1",
                 "VEXTOOL MEM CON > G2.TXT", "VEXTOOL P.IVT MEM > PATCH.TXT", "HOLD 2"]
        boot = freedos.boot(options.floppy, files, batch, work, options.poweroff,
                            qemu_args=["-gdb", "unix:%s,server=on,wait=off" % port], on_hold=on_hold)
        print("FreeDOS: %.1f s from power on to off" % boot.seconds)
        guest_listing = (files / "G1.TXT").read_bytes()
        guest_table = (files / "G1.DAT").read_bytes()
        for route in ("port", "RAM file"):
            assert seen[route, "listing"] == guest_listing, (route, seen[route, "listing"], guest_listing)
            assert seen[route, "table"] == guest_table, route
        print("the host, over the port and over the RAM file, lists what VEXTOOL.COM lists in the guest")
        later = (files / "G2.TXT").read_bytes()
        assert b"$60   1234:5678" in later and b"$61   ABCD:0010" in later, later
        for route in ("port", "RAM file"):
            assert b"$62   0BAD:F00D" in seen[route, "after the guest's patch"], route
        print("patches made on either side are seen on the other")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
