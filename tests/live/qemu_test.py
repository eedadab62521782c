#!/usr/bin/env python3
"""A running QEMU guest as the machine, over its debugger port and over its
RAM file (memory-backend-file with share=on).

The guest has no disk: once its BIOS (SeaBIOS) reports that there is nothing
to boot, its table is complete and it idles, its timer ticking. vextool must
list and export the same table over the port (TCP and a Unix socket), over the
RAM file and from a pmemsave dump; a patch made over one route is seen over
the other; the guest runs on after a run over the port has let it go (the
BIOS tick count at 0040:006Ch goes on); after a GDB session (Debian's gdb)
has attached and detached, a listing, a "more" listing and a patch over the
port each leave the guest running, as QEMU's own status says, three times in
a row; a QEMU stopped with SIGSTOP in mid-run, then continued, runs again; a
change the guest's memory gets while a run over the RAM file has a load-time
vector patched is kept when that run ends; a port that another debugger
holds is a bounded failure, and QEMU's monitor is told from its debugger
port.

Every QEMU runs under a time-out and is killed by its own process group, and
so is every gdb.

Usage: qemu_test.py VEXTOOL. Exit code 77 (skipped) when QEMU is not
installed (Debian: apt-get install qemu-system-x86).
"""
# SPDX-License-Identifier: MIT
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from vextest import SKIPPED
from vextest.fake_stub import frame
from vextest.live_support import RUN_DEADLINE, Relay, end, host_environment, vector, vextool
from vextest.qemu import Qemu
from vextest.runner import run_tests
from vextest.terminal import Terminal

TICKS = 0x46C  # 0040:006C, the BIOS's count of timer ticks


OK = frame(b"OK")


def detach(connection, received=b""):
    """Acknowledges what came over connection, a debugger's, asks the stub to
    let the PC go, and waits for its OK (received: what came since the last
    reply the caller awaited). The detach names QEMU's one process: QEMU
    takes that form whether or not a GDB session before has left its stub
    speaking of processes, and refuses the bare one after such a session."""
    connection.sendall(b"+" + frame(b"D;1"))
    while OK not in received:
        assert frame(b"E22") not in received, "QEMU refused the detach"
        more = connection.recv(4096)
        assert more, ("closed before the detach's OK", received)
        received += more


def gdb_exchange(port, packet, replies):
    """Sends packet over the debugger port as another debugger would, reads up
    to the first of replies (framed packets; QEMU's own stop reply may come
    first), then detaches; returns the reply that came."""
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.settimeout(RUN_DEADLINE)
        connection.sendall(frame(packet))
        received = b""
        while True:
            found = [(received.index(r), r) for r in replies if r in received]
            if found:
                break
            more = connection.recv(4096)
            assert more, received
            received += more
        at, reply = min(found)
        detach(connection, received[at + len(reply):])
    return reply


def gdb_write(port, where, data):
    """Writes guest memory as another debugger would (QEMU's own write)."""
    gdb_exchange(port, b"M%x,%x:%s" % (where, len(data), data.hex().encode()), [OK])


def test_the_routes_agree(program, work, qemu, port):
    routes = {"tcp port": "gdb:127.0.0.1:%d" % port, "RAM file": qemu.ram}
    dump = os.path.join(work, "pmemsave.bin")
    qemu.execute("stop")
    qemu.human('pmemsave 0 0x110000 "%s"' % dump)
    qemu.execute("cont")
    routes["pmemsave"] = dump
    listings, tables = {}, {}
    for route, machine in routes.items():
        code, listings[route] = vextool(program, work, machine, "mem", "con")
        assert code == 0, (route, listings[route])
        code, out = vextool(program, work, machine, "mem", "x.dat")
        assert code == 0, (route, out)
        tables[route] = open(os.path.join(work, "X.DAT"), "rb").read()
    for route in routes:
        assert listings[route] == listings["RAM file"], (route, listings[route], listings["RAM file"])
        assert tables[route] == tables["RAM file"], route
    assert tables["RAM file"] == qemu.memory(0, 1024)
    assert vector(tables["RAM file"], 0x08) >> 16 == 0xF000 and vector(tables["RAM file"], 0x10) >> 16 == 0xC000
    assert listings["RAM file"].count("IRET") >= 16
    print("the port, the RAM file and pmemsave list the same BIOS table")


def test_a_patch_over_one_route_is_seen_over_the_other(program, work, qemu, port):
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int60=1234:5678\r\n")
    code, out = vextool(program, work, "gdb:127.0.0.1:%d" % port, "p.ivt", "mem")
    assert code == 0, out
    assert vector(qemu.memory(0, 1024), 0x60) == 0x12345678
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int61=ABCD:0010\r\n")
    code, out = vextool(program, work, qemu.ram, "p.ivt", "mem")
    assert code == 0, out
    code, listing = vextool(program, work, "gdb:127.0.0.1:%d" % port, "mem", "con")
    assert code == 0 and "$60   1234:5678" in listing and "$61   ABCD:0010" in listing, listing


def memory_mode(port):
    """QEMU's memory mode for the debugger that comes next ("0": virtual)."""
    return "1" if gdb_exchange(port, b"qqemu.PhyMemMode", [frame(b"0"), frame(b"1")]) == frame(b"1") else "0"


def test_the_guest_runs_on_after_the_port_lets_it_go(program, work, qemu, port):
    code, out = vextool(program, work, "gdb:127.0.0.1:%d" % port, "mem", "con")
    assert code == 0, out
    assert memory_mode(port) == "0", "the run left QEMU's stub in physical memory mode"
    before = int.from_bytes(qemu.memory(TICKS, 4), "little")
    time.sleep(0.5)  # 9 ticks of 55 ms
    after = int.from_bytes(qemu.memory(TICKS, 4), "little")
    assert after > before + 3, (before, after)


def test_a_change_during_a_run_over_the_ram_file_is_kept(program, work, qemu, port):
    """A patch of INT 21h over the RAM file is held, with its standard output
    full, after it set 21h and before its end; meanwhile the guest's memory
    gets another INT 21h; the run's end must keep that one."""
    original = vector(qemu.memory(0, 1024), 0x21)
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int21=1234:5678\r\nInt62=0BAD:F00D\r\n")
    # What the run writes before it sets 62h, from a copy of the memory.
    copy = os.path.join(work, "copy.bin")
    shutil.copyfile(qemu.ram, copy)
    code, text = vextool(program, work, copy, "p.ivt", "mem")
    assert code == 0, text
    held = text.index("$21")
    held = text.index("\r\n", held) + 2
    reader, writer = os.pipe()
    fcntl.fcntl(writer, 1031, 4096)  # F_SETPIPE_SZ: one page
    capacity = fcntl.fcntl(writer, 1032)  # F_GETPIPE_SZ
    os.write(writer, b"." * (capacity - held))
    process = subprocess.Popen([program, "p.ivt", "mem"], cwd=work, env=host_environment(work, qemu.ram),
                               stdin=subprocess.DEVNULL, stdout=writer)
    os.close(writer)
    try:
        deadline = time.monotonic() + RUN_DEADLINE
        while vector(qemu.memory(0, 1024), 0x21) != 0x12345678:
            assert time.monotonic() < deadline and process.poll() is None, "21h was not set"
            time.sleep(0.01)
        time.sleep(0.1)
        assert process.poll() is None, "the run did not wait on its output"
        gdb_write(port, 0x84, bytes.fromhex("efbeadde"))  # DEAD:BEEF
        output = b""
        while True:
            more = os.read(reader, 65536)
            if not more:
                break
            output += more
        process.wait(timeout=RUN_DEADLINE)
    finally:
        end(process)
        os.close(reader)
    assert process.returncode == 0, output
    memory = qemu.memory(0, 1024)
    assert vector(memory, 0x21) == 0xDEADBEEF, "the guest's change was undone: %08X" % vector(memory, 0x21)
    assert vector(memory, 0x62) == 0x0BADF00D
    gdb_write(port, 0x84, original.to_bytes(4, "little"))


def test_a_port_another_debugger_holds_is_a_bounded_failure(program, work, qemu, port):
    with socket.create_connection(("127.0.0.1", port)) as holder:
        holder.settimeout(RUN_DEADLINE)
        try:
            started = time.monotonic()
            code, out = vextool(program, work, "gdb:127.0.0.1:%d" % port, "mem", "con")
            took = time.monotonic() - started
        finally:
            detach(holder)
    assert code == 255 and "FATAL ERROR: debugger port gdb:127.0.0.1:%d: no answer within" % port in out, (code, out)
    assert took < 10, took


def gdb_session(work, port):
    """Debian's gdb attaches to the port and detaches, as a user would; it
    leaves QEMU's stub speaking of processes."""
    environment = dict(os.environ, HOME=work, XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work, XDG_DATA_HOME=work)
    process = subprocess.Popen(["gdb", "-nx", "-batch", "-ex", "target remote 127.0.0.1:%d" % port, "-ex", "detach"],
                               cwd=work, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    try:
        out = process.communicate(timeout=RUN_DEADLINE)[0]
    finally:
        end(process)
    assert process.returncode == 0 and b"detached" in out, out


def wait_running(qemu, seconds=RUN_DEADLINE):
    deadline = time.monotonic() + seconds
    while qemu.status() != "running":
        assert time.monotonic() < deadline, "the guest was left %s" % qemu.status()
        time.sleep(0.05)


def test_after_a_gdb_session_every_run_leaves_the_guest_running(program, work, qemu, port):
    if shutil.which("gdb") is None:
        print("gdb is not installed (Debian: apt-get install gdb): the runs after a GDB session are not tried")
        return
    machine = "gdb:127.0.0.1:%d" % port
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int63=1234:5678\r\n")
    for round in range(3):
        gdb_session(work, port)
        assert qemu.status() == "running"
        for args in (("mem", "con"), ("p.ivt", "mem")):
            code, out = vextool(program, work, machine, *args)
            assert code == 0, (round, args, out)
            assert qemu.status() == "running", (round, args, "the guest was left %s" % qemu.status())
        gdb_session(work, port)
        session = Terminal("vextool", [program, "mem", "con", "more"], host_environment(work, machine), work,
                           RUN_DEADLINE, echo=False)
        try:
            session.wait_shown("the first vector line", rb"\$00")
            time.sleep(0.1)
            assert qemu.status() == "running", (round, "held during the key wait")
            session.wait_end(keys=b" ")
        finally:
            session.close()
        assert session.returncode == 0, session.tail()
        assert qemu.status() == "running", (round, "more", "the guest was left %s" % qemu.status())
    assert vector(qemu.memory(0, 1024), 0x63) == 0x12345678


def test_a_qemu_stopped_mid_run_runs_again(program, work, qemu, port):
    """SIGSTOP just before QEMU gets the run's first request, and before its
    table read: the run ends at its bound, and once QEMU goes on it takes the
    farewell and the guest runs."""
    gdb_session(work, port)  # the stub speaks of processes: the bare detach would be refused
    for first in (b"qSupported", b"m0,"):
        stopped = threading.Event()

        def stop_at(payload):
            if payload.startswith(first) and not stopped.is_set():
                os.kill(qemu.process.pid, signal.SIGSTOP)
                stopped.set()

        relay = Relay(("127.0.0.1", port), stop_at)
        try:
            code, out = vextool(program, work, "gdb:127.0.0.1:%d" % relay.port, "mem", "con")
        finally:
            os.kill(qemu.process.pid, signal.SIGCONT)
        assert stopped.is_set() and code == 255, (first, code, out)
        assert ": no answer within 5 seconds (to %s" % first.decode() in out, out
        assert relay.done.wait(RUN_DEADLINE), "QEMU did not take the farewell"
        wait_running(qemu, 5)


def test_qemus_monitor_is_no_debugger_port(program, work, qemu, port):
    machine = "gdb:127.0.0.1:%d" % qemu.tcp_port("compat_monitor0")
    code, out = vextool(program, work, machine, "mem", "con")
    assert code == 255 and out.endswith("FATAL ERROR: debugger port %s: the port answers, but not as a GDB stub (a web "
                                        "server? QEMU's monitor? QEMU's debugger port is the one of -gdb)" % machine), out
    assert qemu.status() == "running"


def test_a_unix_socket_port(program, work):
    work = os.path.join(work, "unix")
    os.mkdir(work)
    path = os.path.join(work, "gdb.sock")
    qemu = Qemu(work, "unix:%s,server=on,wait=off" % path)
    try:
        code, over_port = vextool(program, work, "gdb:" + path, "mem", "con")
        assert code == 0, over_port
        code, over_file = vextool(program, work, qemu.ram, "mem", "con")
        assert over_port == over_file
    finally:
        qemu.close()


def test_a_memfd_ram_through_proc(program, work):
    """A guest's RAM in a memfd, named by QEMU's /proc/PID/fd/N: it lists as
    over the port, and a patch through it is seen over the port."""
    work = os.path.join(work, "memfd")
    os.mkdir(work)
    qemu = Qemu(work, "tcp:127.0.0.1:0", memfd=True)
    try:
        machine = "gdb:127.0.0.1:%d" % qemu.gdb_port()
        code, over_port = vextool(program, work, machine, "mem", "con")
        assert code == 0, over_port
        code, over_fd = vextool(program, work, qemu.ram, "mem", "con")
        assert code == 0 and over_fd == over_port, (qemu.ram, over_fd)
        with open(os.path.join(work, "P.IVT"), "wb") as f:
            f.write(b"Int64=1234:5678\r\n")
        code, out = vextool(program, work, qemu.ram, "p.ivt", "mem")
        assert code == 0, out
        code, listing = vextool(program, work, machine, "mem", "con")
        assert code == 0 and "$64   1234:5678" in listing, listing
    finally:
        qemu.close()


def main():
    program = os.path.abspath(sys.argv[1])
    if shutil.which("qemu-system-i386") is None:
        print("SKIPPED: QEMU is not installed (Debian: apt-get install qemu-system-x86)")
        return SKIPPED
    work = tempfile.mkdtemp(prefix="vextool-live-")
    try:
        qemu = Qemu(work, "tcp:127.0.0.1:0")
        try:
            port = qemu.gdb_port()
            print("the BIOS was ready after %.2f s" % qemu.boot_seconds)
            run_tests((test_the_routes_agree, test_a_patch_over_one_route_is_seen_over_the_other,
                       test_the_guest_runs_on_after_the_port_lets_it_go,
                       test_after_a_gdb_session_every_run_leaves_the_guest_running,
                       test_a_qemu_stopped_mid_run_runs_again, test_qemus_monitor_is_no_debugger_port,
                       test_a_change_during_a_run_over_the_ram_file_is_kept,
                       test_a_port_another_debugger_holds_is_a_bounded_failure), program, work, qemu, port)
        finally:
            qemu.close()
        run_tests((test_a_unix_socket_port, test_a_memfd_ram_through_proc), program, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
