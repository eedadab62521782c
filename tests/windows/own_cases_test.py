"""windows.own_cases: what the Windows program does that the differential run
cannot compare with the Linux program yet:

- the load-time values of a patch run are taken once it holds the lock: a
  run that waited while another one held the image (and set and put back a
  load-time vector meanwhile) puts back the value the image held when its own
  changes began, not the one it saw at its start;
- an image that another program holds open without sharing it for writing
  (as an emulator may) is read, and a patch says why it cannot be written;
- Ctrl-C on the console of a patch run that sleeps on its full standard
  output puts the load-time vectors it set back first (but one that someone
  else changed meanwhile), and leaves the others it set.
(The debugger port is compared with the Linux program's by port_test.py.)

Usage: own_cases_test.py STATE WINDOWS_VEXTOOL LINUX_VEXTOOL HOLD_UNSHARED
"""
# SPDX-License-Identifier: MIT

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from differential import WINDOWS_LOCK_OFFSET, session_simulated_pc
from session import load
from vextest.script import report, run_main
from vextest.terminal import Terminal

DOS = 0x21  # a load-time vector (machine/services.h)


def vector(image, n):
    return struct.unpack_from("<I", image, 4 * n)[0]


# The program's standard output a pipe of one page that nobody reads, so that
# the run sleeps in a write half-way through its patch lines; the terminal
# stays its console. Prints the run's exit code.
HELD_ON_PIPE = ("import fcntl, os, signal, subprocess, sys\n"
                "r, w = os.pipe()\n"
                "fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ\n"
                "run = subprocess.Popen(sys.argv[1:], stdout=w)\n"
                "signal.signal(signal.SIGINT, signal.SIG_IGN)  # Ctrl-C is the run's\n"
                "print('exit code', run.wait(), flush=True)\n")


def ctrl_c_puts_back(session, windows, work, image):
    before = image.read_bytes()
    patched = {n: (0xA000 + n) << 16 | (0x0100 + n) for n in [DOS, 0x23, 0x24, *range(0x80, 0x100)]}
    (work / "ALL.IVT").write_bytes(b"".join(b"Int%02X=%04X:%04X\r\n" % (n, v >> 16, v & 0xFFFF)
                                            for n, v in patched.items()))
    others = 0xDDDD0004  # what someone else puts into 24h meanwhile
    env = dict(session.env, TERM="xterm", VEXTOOL_MACHINE=image.name)
    t = Terminal("vextool.exe", [sys.executable, "-c", HELD_ON_PIPE, shutil.which("wine"), windows, "all.ivt", "mem"],
                 env, work, 60)
    try:
        t.wait_for("the run to set 80h", lambda: vector(image.read_bytes(), 0x80) == patched[0x80])
        time.sleep(0.5)  # until it sleeps on the full pipe
        with open(image, "r+b") as f:
            f.seek(4 * 0x24)
            f.write(struct.pack("<I", others))
        t.type(b"\x03")
        t.wait_end()
    finally:
        t.close()
    after = image.read_bytes()
    faults = []
    for n, v in ((DOS, vector(before, DOS)), (0x23, vector(before, 0x23)), (0x24, others), (0x80, patched[0x80])):
        if vector(after, n) != v:
            faults.append(f"Ctrl-C during a patch run left {n:02X}h at {vector(after, n):08X}, not {v:08X}")
    if vector(after, 0xFF) == patched[0xFF]:
        faults.append("the patch run was not held half-way")
    return faults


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

        image.write_bytes(session_simulated_pc(linux))
        failures += ctrl_c_puts_back(session, windows, work, image)
    return report(failures)


if __name__ == "__main__":
    run_main(main, __doc__, 4)
