"""windows.own_cases: what the Windows program does that the differential run
cannot compare with the Linux program yet:

- the load-time values of a patch run are taken once it holds the lock: a
  run that waited while another one held the image (and set and put back a
  load-time vector meanwhile) puts back the value the image held when its own
  changes began, not the one it saw at its start;
- an image that another program holds open without sharing it for writing
  (as an emulator may) is read, and a patch says why it cannot be written.
(The debugger port is compared with the Linux program's by port_test.py.)

Usage: own_cases_test.py STATE WINDOWS_VEXTOOL LINUX_VEXTOOL HOLD_UNSHARED
"""
# SPDX-License-Identifier: MIT

import fcntl
import os
import struct
import subprocess
import tempfile
import time
from pathlib import Path

from differential import WINDOWS_LOCK_OFFSET, session_simulated_pc
from session import load
from vextest.script import report, run_main

DOS = 0x21  # a load-time vector (machine/services.h)


def vector(image, n):
    return struct.unpack_from("<I", image, 4 * n)[0]


def main(state, windows, linux, holder):
    session = load(state, windows, holder)
    failures = []
    with tempfile.TemporaryDirectory(prefix="vextool-own-") as tmp:
        work = Path(tmp)
        image = work / "PC.IMG"
        image.write_bytes(session_simulated_pc(linux))
        original = vector(image.read_bytes(), DOS)
        (work / "P.IVT").write_bytes(b"Int21=1234:5678\r\n")
        # Another run holds the image and has moved 21h meanwhile.
        fd = os.open(image, os.O_RDWR)
        fcntl.lockf(fd, fcntl.LOCK_EX, 1, WINDOWS_LOCK_OFFSET, os.SEEK_SET)
        os.pwrite(fd, struct.pack("<I", 0xAAAABBBB), 4 * DOS)
        run = subprocess.Popen(["wine", windows, "p.ivt", "mem"], cwd=work, env=dict(session.env, VEXTOOL_MACHINE="PC.IMG"),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        try:
            time.sleep(1.5)  # the run has started, seen AAAA:BBBB and waits for the lock
            os.pwrite(fd, struct.pack("<I", original), 4 * DOS)  # the other run puts it back and ends
            os.close(fd)
            out, _ = run.communicate(timeout=60)
        except BaseException:
            os.killpg(run.pid, 9)
            run.wait()
            raise
        if b"PATCHing current Interrupt $21 from 0116:109E to 1234:5678" not in out:
            failures.append(f"the patch line was not as expected: {out[-300:]!r}")
        left = vector(image.read_bytes(), DOS)
        if run.returncode != 0 or left != original:
            failures.append(f"a patch run after a wait for the lock ended with {run.returncode} and left 21h "
                            f"at {left >> 16:04X}:{left & 0xFFFF:04X}, not {original >> 16:04X}:{original & 0xFFFF:04X}")

        # Held by another program that shares it for reading only.
        hold = subprocess.Popen(["wine", holder, "PC.IMG"], cwd=work, env=session.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if hold.stdout.readline().strip() != b"held":
                failures.append("the helper could not hold the image")
            listing = session.run(windows, ["mem", "x.dat"], work, env={"VEXTOOL_MACHINE": "PC.IMG"},
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            patch = session.run(windows, ["p.ivt", "mem"], work, env={"VEXTOOL_MACHINE": "PC.IMG"},
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            hold.stdin.close()
            hold.wait(timeout=60)
        except BaseException:
            os.killpg(hold.pid, 9)
            hold.wait()
            raise
        if listing.returncode != 0 or (work / "X.DAT").read_bytes() != image.read_bytes()[:1024]:
            failures.append(f"an image held without write sharing could not be read: {listing.stdout[-200:]!r}")
        want = (b"FATAL ERROR: machine image PC.IMG: held open by another program that does not share it "
                b"for writing: vector 21h NOT set")
        if patch.returncode != 255 or not patch.stdout.endswith(want):
            failures.append(f"a patch of an image held without write sharing ended with {patch.returncode}: "
                            f"{patch.stdout[-200:]!r}")
    return report(failures)


if __name__ == "__main__":
    run_main(main, __doc__, 4)
