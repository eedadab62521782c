"""windows.debugger_port: the Windows programs over Winsock against the fake
stub of tests/live (a stub of their own each run), beside the Linux programs:
listings, an export, a patch and vexmap's listing over gdb:HOST:PORT, and each
failure of a port, must give the same exit code, output (the stub's address
aside), files, requests to the stub and memory behind it. gdb:PATH gives the
Linux program's answers where the system has Unix sockets, else its clear
refusal (Wine 8 has none). Ctrl-C on a console while the run waits for the
stub sends the farewell first: the stub is asked to let the guest go. And
on a real QEMU (where it is installed), both list the BIOS's table and
owners alike, the guest runs on after each, and a patch from the Windows
program reaches the guest's memory.

Usage: port_test.py STATE LINUX_VEXTOOL WINDOWS_VEXTOOL LINUX_VEXMAP WINDOWS_VEXMAP
"""
# SPDX-License-Identifier: MIT

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from differential import compare, session_simulated_pc, snapshot
from session import load
from vextest.fake_stub import FakeStub
from vextest.qemu import Qemu
from vextest.script import run_main
from vextest.support import bounded, host_environment
from vextest.terminal import Terminal

RUN_TIMEOUT = 30  # a guard against a hung run, not a measure of speed
NO_UNIX_SOCKETS = b"cannot connect: this system has no such sockets"
# A stub that closes at once: the request sent may or may not meet the close
# (a reset, or the end of the stream), on either system.
LOST = re.compile(rb"connection lost \([^)]*\)")
PATCH = b"Int21=1234:5678\r\nInt60=ABCD:0010\r\n"


class Case:
    """program: "vextool" or "vexmap"; mode: the stub's (None: no stub, the
    machine named as it is); unix: the stub on a Unix socket."""

    def __init__(self, name, program, args, mode="ok", machine=None, unix=False):
        self.name, self.program, self.args, self.mode = name, program, args, mode
        self.machine, self.unix, self.codes = machine, unix, None


def cases(refused_port):
    con, patch = ["mem", "con"], ["p.ivt", "mem"]
    return [
        Case("listing", "vextool", con),
        Case("export", "vextool", ["mem", "x.csv"]),
        Case("patch", "vextool", patch),
        Case("vexmap's listing", "vexmap", []),
        Case("vexmap of a DAT file, owners over the port", "vexmap", ["v.dat"]),
        Case("a stub without the physical mode", "vextool", ["mem", "x.ivt"], mode="ok-plain"),
        Case("nothing listening", "vextool", con, mode=None, machine=f"gdb:127.0.0.1:{refused_port}"),
        Case("a host name", "vextool", con, mode=None, machine="gdb:nowhere.invalid:1234"),
        Case("no port", "vextool", con, mode=None, machine="gdb:127.0.0.1"),
        Case("closed at once", "vextool", con, mode="close"),
        Case("silent", "vextool", con, mode="silent"),
        Case("a read refused", "vextool", con, mode="read-error"),
        Case("a malformed reply", "vextool", con, mode="malformed"),
        Case("a bad checksum", "vextool", con, mode="bad-checksum"),
        Case("the detach refused", "vextool", con, mode="refuse-detach"),
        Case("QEMU's monitor", "vextool", con, mode="monitor"),
        Case("a write refused", "vextool", patch, mode="refuse-write:2"),
        Case("a write lost", "vextool", patch, mode="close-after-write:1"),
        Case("vexmap, a read refused", "vexmap", [], mode="read-error"),
        Case("a Unix socket", "vextool", con, unix=True),
    ]


def run_side(case, command, env, memory, dat, work):
    """One run against a stub of its own: (code, output, files), and the stub."""
    os.mkdir(work)
    Path(work, "P.IVT").write_bytes(PATCH)
    Path(work, "V.DAT").write_bytes(dat)
    stub = None
    machine = case.machine
    if case.mode is not None:
        mode = "ok" if case.mode == "ok-plain" else case.mode
        path = os.path.join(work, "..", os.path.basename(work) + ".sock") if case.unix else None
        stub = FakeStub(bytearray(memory), mode=mode, unix_path=path, physical=case.mode != "ok-plain")
        machine = "gdb:" + stub.address
    try:
        r = bounded(command, RUN_TIMEOUT, cwd=work, env=dict(env, VEXTOOL_MACHINE=machine),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(0.1)  # the farewell, sent as the run ends, reaches the stub
    finally:
        if stub:
            stub.close()
    out = r.stdout.replace(machine.encode(), b"gdb:ADDRESS")
    if case.mode == "close":
        out = LOST.sub(b"connection lost (...)", out)
    files = snapshot(work)
    if stub:
        files["(the stub's requests)"] = "\n".join(stub.requests).encode()
        files["(the memory behind it)"] = bytes(stub.memory)
        files["(the guest running)"] = b"yes" if stub.running else b"no"
    return r.returncode, out, files


def run_case(case, session, programs, memory, dat, tmp):
    linux, windows = programs[case.program]
    base = os.path.join(tmp, case.name.replace(" ", "_").replace("'", ""))
    os.mkdir(base)
    lenv = host_environment(base, "x")
    with ThreadPoolExecutor(2) as pool:
        sides = [pool.submit(run_side, case, [linux, *case.args], lenv, memory, dat, os.path.join(base, "linux")),
                 pool.submit(run_side, case, ["wine", windows, *case.args], session.env, memory, dat,
                             os.path.join(base, "windows"))]
        results = [s.result() for s in sides]
    if case.unix and NO_UNIX_SOCKETS in results[1][1]:
        # No Unix sockets on this system: refused, with nothing left behind.
        code, out, files = results[1]
        if code == 255 and out.startswith(b"\r\nFATAL ERROR: debugger port gdb:ADDRESS: " + NO_UNIX_SOCKETS):
            return [], "refused: no Unix sockets here"
        return [f"a Unix socket: exit code {code}, {out!r}"], None
    return compare(case, results[0], results[1], False), None


def test_ctrl_c_sends_the_farewell(session, windows, memory):
    """Ctrl-C on the console while the run waits for a silent stub: the
    stub is asked to let the guest go (both forms of the detach, since the
    stub has not yet said whether it speaks of processes)."""
    with tempfile.TemporaryDirectory(prefix="vextool-port-") as work, \
            FakeStub(bytearray(memory), mode="silent", gdb_before=True) as stub:
        env = dict(session.env, TERM="xterm", VEXTOOL_MACHINE="gdb:" + stub.address)
        t = Terminal("vextool.exe", [shutil.which("wine"), windows, "mem", "con"], env, work, RUN_TIMEOUT)
        try:
            t.wait_for("the first request", lambda: stub.requests)
            t.type(b"\x03")
            t.wait_end()
        finally:
            t.close()
        deadline = time.monotonic() + 5
        while "D;1" not in stub.requests and time.monotonic() < deadline:
            time.sleep(0.05)
        if stub.requests != ["qSupported", "D", "D;1"]:
            return [f"Ctrl-C: the stub got {stub.requests}, expected the farewell after qSupported"]
    return []


def test_a_real_qemu(session, programs):
    """QEMU's BIOS behind its -gdb port: the same listings from both programs,
    the guest running after each, and a patch of the Windows program in its
    memory. None when QEMU is not installed."""
    if shutil.which("qemu-system-i386") is None:
        return None
    faults = []
    with tempfile.TemporaryDirectory(prefix="vextool-port-qemu-") as work:
        qemu = Qemu(work, "tcp:127.0.0.1:0")
        try:
            machine = "gdb:127.0.0.1:%d" % qemu.gdb_port()
            for program, args in (("vextool", ["mem", "con"]), ("vexmap", [])):
                linux, windows = programs[program]
                runs = [bounded([linux, *args], RUN_TIMEOUT, cwd=work, env=host_environment(work, machine),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL),
                        session.run(windows, args, work, env={"VEXTOOL_MACHINE": machine}, timeout=RUN_TIMEOUT,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)]
                if [(r.returncode, r.stdout) for r in runs] != [(0, runs[0].stdout)] * 2 or not runs[0].stdout:
                    faults.append(f"QEMU: {program} {' '.join(args)}: exit codes {[r.returncode for r in runs]}, "
                                  f"{[len(r.stdout) for r in runs]} bytes, or other bytes")
                if qemu.status() != "running":
                    faults.append(f"QEMU: the guest is {qemu.status()} after {program}")
            Path(work, "P.IVT").write_bytes(b"Int60=ABCD:0010\r\n")
            run = session.run(programs["vextool"][1], ["p.ivt", "mem"], work, env={"VEXTOOL_MACHINE": machine},
                              timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
            if run.returncode != 0 or qemu.memory(0x180, 4) != bytes.fromhex("1000cdab"):
                faults.append(f"QEMU: the patch ended with {run.returncode}, INT 60h holds {qemu.memory(0x180, 4)!r}")
        finally:
            qemu.close()
    return faults


def main(state, linux_vextool, windows_vextool, linux_vexmap, windows_vexmap):
    session = load(state, windows_vextool, windows_vexmap)
    programs = {"vextool": (linux_vextool, windows_vextool), "vexmap": (linux_vexmap, windows_vexmap)}
    memory = session_simulated_pc(linux_vextool)
    dat = memory[:1024]
    # A port bound and not listening, held for the whole test: a connection
    # to it is refused, and no other process can take it meanwhile.
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    table = cases(unused.getsockname()[1])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="vextool-port-") as tmp:
        with ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda c: run_case(c, session, programs, memory, dat, tmp), table))
    unused.close()
    for case, (faults, note) in zip(table, results):
        for fault in faults:
            print(f"FAIL: {case.name}: {fault}")
        if note:
            print(f"{case.name}: {note}")
        failed += bool(faults)
    faults = test_ctrl_c_sends_the_farewell(session, windows_vextool, memory)
    on_qemu = test_a_real_qemu(session, programs)
    for fault in faults + (on_qemu or []):
        print("FAIL:", fault)
    print(f"{len(table) - failed} of {len(table)} cases alike; Ctrl-C {'fails' if faults else 'lets the guest go'}; "
          + ("QEMU is not installed" if on_qemu is None else "on QEMU " + ("not alike" if on_qemu else "alike")))
    return 1 if failed or faults or on_qemu else 0


if __name__ == "__main__":
    run_main(main, __doc__, 5)
