#!/usr/bin/env python3
"""The debugger port as the machine, against the fake stub of fake_stub.py.

Over TCP and a Unix socket, in each spelling, vextool must list and export
what it lists from the same memory as an image file, in few requests, and let
the PC go at the end and before a key wait, also after a GDB session left the
stub speaking of processes; a patch writes each vector once, reads it back,
and puts a load-time vector back; and each failure of the port (nothing
listening, a name, a connection closed at once, silence, error replies,
malformed, truncated or garbled replies, a flood, a reply cut off, a refused
or lost write, an extra reply, a server that is no stub) ends the run with
its message and exit code 255, within its bound, the guest let go where the
link still allows it. A signal that ends the run lets the PC go first, and
at a key wait puts the terminal back.

Usage: port_test.py VEXTOOL [--run-bound] (only the case of the 30-second
bound on a whole run, which takes that long: a test of its own, run beside
the others)
"""
# SPDX-License-Identifier: MIT
import concurrent.futures
import os
import shutil
import signal
import socket
import subprocess
import sys
import termios
import tempfile
import time

from vextest.fake_stub import FakeStub
from vextest.live_support import RUN_DEADLINE, blocks_behind, end, host_environment, vectors_of, vextool
from vextest.runner import run_tests
from vextest.terminal import Terminal

REPLY_TIMEOUT = 5.0  # the program's bound on a stub's answer
RUN_BOUND = 30.0  # and on the time a run holds the guest
# What a run may take beyond a bound: its own start and end, which a sanitizer
# build on a busy machine (the cases run at once) stretches to a second or two.
# A bound that does not hold still fails: a silent stub would hold the run to
# the 30 seconds of a whole run.
SLACK = 2.5
# The detach of a stub that speaks of processes (as QEMU does after a GDB
# session; it numbers its one process 1), and of one that does not.
DETACH = "D;1"
PLAIN_DETACH = "D"
NO_ANSWER = ": another debugger may be attached, or the emulator be stopped"


def sample_memory(program, work):
    """The program's own simulated PC, as the memory behind the stub."""
    code, out = vextool(program, work, "", "mem", "x.dat")
    assert code == 0, out
    with open(os.path.join(work, "vextool", "machine.img"), "rb") as f:
        return bytearray(f.read())


def as_image(work, memory, name="pc.img"):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(memory)
    return path


# The stub's PacketSize (as QEMU's): a read takes at most 2 KiB.
MAX_READ = 0x800


def test_listing_and_exports_equal_the_image(program, work, memory):
    image = as_image(work, memory)
    # Each spelling: QEMU's own "::PORT" for localhost and its socket named
    # in the current directory too; a stub that GDB has left speaking of
    # processes, which refuses the bare detach.
    transports = {
        "tcp": lambda stub: stub.address,
        "tcp, QEMU's spelling": lambda stub: ":" + stub.address.split(":")[1],
        "unix": lambda stub: stub.address,
        "unix, relative": lambda stub: os.path.basename(stub.address),
    }
    for transport, spelling in transports.items():
        for args, output in ((("mem", "con"), None), (("mem", "x.reg"), "X.REG"), (("mem", "x.ivt"), "X.IVT"),
                             (("mem", "x.csv"), "X.CSV")):
            code, expected = vextool(program, work, image, *args)
            assert code == 0, expected
            want = open(os.path.join(work, output), "rb").read() if output else None
            path = os.path.join(work, "stub.sock") if transport.startswith("unix") else None
            with FakeStub(bytearray(memory), unix_path=path, gdb_before=output == "X.REG") as stub:
                code, got = vextool(program, work, "gdb:" + spelling(stub), *args)
            assert code == 0, (transport, args, got)
            assert got == expected, (transport, args, got, expected)
            if output:
                assert open(os.path.join(work, output), "rb").read() == want, (transport, args)
            reads = [r for r in stub.requests if r.startswith("m")]
            assert reads[0] == "m0,400", reads
            # The table, then no more reads than the blocks one read can take.
            assert len(reads) <= 1 + len(blocks_behind(memory, MAX_READ)), (args, reads)
            assert not any(r.startswith("M") for r in stub.requests), (args, stub.requests)
            assert stub.detached == 1, (transport, args, stub.requests)
            assert stub.requests[-1] == (DETACH if output == "X.REG" else PLAIN_DETACH), (transport, args, stub.requests)
            assert stub.running, (transport, args, "the guest was left stopped")
            assert stub.mode_now == 0, "the stub's memory mode was not put back"
    print("listing and exports over the port equal the image's; %d memory reads for %d 4 KiB blocks"
          " (%d of 2 KiB)" % (len(reads), len(blocks_behind(memory, 4096)), len(blocks_behind(memory, MAX_READ))))


def test_a_stub_without_no_ack_or_physical_mode(program, work, memory):
    expected = vextool(program, work, as_image(work, memory), "mem", "con")[1]
    with FakeStub(bytearray(memory), no_ack=False, physical=False) as stub:
        code, got = vextool(program, work, "gdb:" + stub.address, "mem", "con")
    assert code == 0 and got == expected, got
    assert "QStartNoAckMode" not in stub.requests
    assert stub.running, stub.requests


def test_patch_writes_each_vector_once_and_puts_load_time_ones_back(program, work, memory):
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int21=1234:5678\r\nInt60=ABCD:0010\r\nInt61=%s\r\n" % (
            b"%04X:%04X" % (vectors_of(memory)[0x61] >> 16, vectors_of(memory)[0x61] & 0xFFFF)))
    with FakeStub(bytearray(memory)) as stub:
        code, out = vextool(program, work, "gdb:" + stub.address, "p.ivt", "mem")
        after = stub.memory
    assert code == 0, out
    writes = [r for r in stub.requests if r.startswith("M")]
    # 21h set and put back, 60h set, 61h already held its value.
    assert writes == ["M84,4:78563412", "M180,4:1000cdab", "M84,4:" + memory[0x84:0x88].hex()], writes
    # Each write read back before it counts.
    for i, request in enumerate(stub.requests):
        if request.startswith("M"):
            assert stub.requests[i + 1] == "m%s,4" % request[1:request.index(",")], stub.requests[i:i + 2]
    assert vectors_of(after)[0x60] == 0xABCD0010
    assert after[:0x180] == memory[:0x180] and after[0x184:] == memory[0x184:]
    assert stub.detached == 1 and stub.running


def run_failing(program, work, machine, *args, bound=REPLY_TIMEOUT, kind="debugger port"):
    """The reason of the fatal error that must end the run, within bound."""
    started = time.monotonic()
    code, out = vextool(program, work, machine, *args, timeout=max(RUN_DEADLINE, bound + 10))
    took = time.monotonic() - started
    assert took < bound + SLACK, "took %.1f s" % took
    assert code == 255, (machine, code, out)
    prefix = "\r\nFATAL ERROR: %s %s: " % (kind, machine)
    assert out.endswith(out[out.find(prefix):]) and prefix in out, out
    return out[out.find(prefix) + len(prefix):]


def write_patch(work):
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int21=1234:5678\r\nInt60=ABCD:0010\r\n")


def test_every_port_failure_is_a_message(program, work, memory):
    write_patch(work)
    # A port bound and not listening, held for the whole test: a connection
    # to it is refused, and no other process can take it meanwhile.
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    port = unused.getsockname()[1]
    original_21 = vectors_of(memory)[0x21]
    farewell = ["Qqemu.PhyMemMode:0", PLAIN_DETACH]

    def let_go(stub):  # the guest runs on: the stub still answered
        return stub.running and stub.requests[-1] == PLAIN_DETACH

    def sent_farewell(stub):  # the farewell went, unanswered
        return stub.requests[-2:] == farewell

    def left(n, value):
        return lambda stub: vectors_of(stub.memory)[n] == value

    con, patch = ("mem", "con"), ("p.ivt", "mem")
    cases = [
        # (mode or None, machine, args, the message's reason, a check of the stub after the run)
        (None, "gdb:127.0.0.1:%d" % port, con, "cannot connect: Connection refused (nothing listening there; QEMU "
         "listens there after -gdb tcp::%d, or gdbserver tcp::%d in its monitor)" % (port, port), None),
        (None, "gdb:" + os.path.join(work, "none.sock"), con, "cannot connect: No such file or directory (nothing "
         "listening there; QEMU listens there after -gdb unix:", None),
        (None, "gdb:nowhere.invalid:1234", con, "cannot find host nowhere.invalid: names are not looked up; give a "
         "numeric address (127.0.0.1, [::1]) or localhost", None),
        (None, "gdb:127.0.0.1", con, "not HOST:PORT or the path of a socket", None),
        (None, "gdb:127.0.0.1:0", con, "not a port number: 0", None),
        ("close", None, con, "connection lost (", None),
        ("silent", None, con, "no answer within 5 seconds (to qSupported)" + NO_ANSWER, None),
        ("read-error", None, con, "error reply E14 to m0,400", let_go),
        ("malformed", None, con, "a malformed reply (to m0,400)", sent_farewell),
        ("truncated", None, con, "connection lost (closed by the other end)", None),
        ("half-reply", None, con, "no answer within 5 seconds (to m0,400)" + NO_ANSWER, sent_farewell),
        ("flood", None, con, "no answer within 5 seconds (to m0,400)" + NO_ANSWER, None),
        ("bad-checksum", None, con, "a reply with a wrong checksum (to m0,400)", sent_farewell),
        ("silent-after-reset", None, con, "no answer within 5 seconds (to Qqemu.PhyMemMode:0)" + NO_ANSWER +
         "; the detach was sent unanswered: the guest may be left stopped", sent_farewell),
        # Nothing is sent to a server that is no stub beyond the first request.
        # A detach that fails is a failure of the run, after its output.
        ("refuse-detach", None, con, "error reply E22 to D: the guest may be left stopped", None),
        ("silent-detach", None, con, "no answer within 5 seconds (to D)" + NO_ANSWER + ": the guest may be left "
         "stopped", None),
        ("monitor", None, con, "the port answers, but not as a GDB stub (a web server? QEMU's monitor? QEMU's "
         "debugger port is the one of -gdb)", lambda stub: stub.requests == ["qSupported"]),
        ("http", None, con, "the port answers, but not as a GDB stub", lambda stub: len(stub.requests) == 1),
        ("write-error", None, patch, "error reply E01 to M84,4:78563412: vector 21h NOT set", let_go),
        ("e-text", None, patch, 'error reply "E.memory is read-only" to M84,4:78563412: vector 21h NOT set', let_go),
        # A refusal leaves the link working: the load-time 21h is put back.
        ("refuse-write:2", None, patch, "error reply E01 to M180,4:1000cdab: vector 60h NOT set",
         lambda stub: let_go(stub) and left(0x21, original_21)(stub)),
        # A write made, but not answered: nobody can tell.
        ("close-after-write:1", None, patch, "connection lost (closed by the other end): vector 21h may or may not be "
         "set", left(0x21, 0x12345678)),
        ("close-after-write:2", None, patch, "connection lost (closed by the other end): vector 60h may or may not be "
         "set; set before it: 21h", left(0x60, 0xABCD0010)),
        ("lose-after-writes:1", None, patch, "connection lost (closed by the other end): vector 60h may or may not be "
         "set; set before it: 21h", lambda stub: left(0x21, 0x12345678)(stub) and stub.memory[0x180:0x184] ==
         memory[0x180:0x184]),
        # A reply too many, that comes late: the read-back gets it, and the
        # link is out of step.
        ("extra-reply", None, patch, "a malformed reply (to m84,4): vector 21h may or may not be set",
         lambda stub: sent_farewell(stub) and left(0x21, 0x12345678)(stub)),
    ]

    def run(case):
        mode, machine, args, reason, check = case
        if mode is None:
            return run_failing(program, work, machine, *args), None
        path = os.path.join(work, "%s.sock" % mode.replace(":", "-")) if mode in ("monitor", "http") else None
        with FakeStub(bytearray(memory), mode=mode, unix_path=path) as stub:
            got = run_failing(program, work, "gdb:" + stub.address, *args)
            time.sleep(0.1)  # the farewell, sent as the run ends, reaches the stub
        return got, stub

    # The cases at once, each its own stub and run: the time-outs overlap.
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        results = list(pool.map(run, cases))
    for (mode, machine, args, reason, check), (got, stub) in zip(cases, results):
        assert got.startswith(reason), (mode, machine, got)
        if check is not None:
            assert check(stub), (mode, stub.requests, stub.running)
    unused.close()
    # A socket named without "gdb:" is no image.
    with FakeStub(bytearray(memory), unix_path=os.path.join(work, "pc.gdb")) as stub:
        got = run_failing(program, work, stub.address, "mem", "con", kind="machine image")
    assert got == "a socket, not an image (did you mean gdb:%s?)" % stub.address, got
    print("%d port failures, each a message and exit code 255" % (len(cases) + 1))


def test_a_run_holds_the_guest_30_seconds_at_most(program, work, memory):
    """A stub whose every answer comes within the 5 seconds of a reply, but
    each after 4: the run ends at 30 seconds (the farewell that follows a
    time-out is the half-reply case's)."""
    with FakeStub(bytearray(memory), mode="slow:4") as stub:
        started = time.monotonic()
        got = run_failing(program, work, "gdb:" + stub.address, "mem", "con", bound=RUN_BOUND)
        took = time.monotonic() - started
    assert took > RUN_BOUND - 0.5, took
    assert got.startswith("not done within the 30 seconds a run may hold the guest (at m"), got


def test_a_run_ended_by_a_signal_lets_the_pc_go(program, work, memory):
    """Ctrl-C (or a kill) while the run waits for a slow stub: the stub is
    asked to let the PC go before the program ends, and, once the run has
    switched it to physical addresses, to put its memory mode back first
    (the stub keeps it for the next debugger)."""
    # Before the stub has answered whether it speaks of processes, the detach
    # goes in both forms.
    every = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
             signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGPWR, signal.SIGRTMIN + 1)
    cases = [  # stub mode, the requests up to the one unanswered, what the signal sends, the signals
        ("silent", ["qSupported"], [PLAIN_DETACH, DETACH], (signal.SIGINT, signal.SIGTERM)),
        ("silent-reads", ["qSupported", "QStartNoAckMode", "?", "qC", "qqemu.PhyMemMode",
                          "Qqemu.PhyMemMode:1", "m0,400"], ["Qqemu.PhyMemMode:0", DETACH], every),
    ]
    for mode, asked, farewell, signals in cases:
        for sig in signals:
            with FakeStub(bytearray(memory), mode=mode, gdb_before=True) as stub:
                process = subprocess.Popen([program, "mem", "con"], cwd=work,
                                           env=host_environment(work, "gdb:" + stub.address),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                try:
                    deadline = time.monotonic() + RUN_DEADLINE
                    while len(stub.requests) < len(asked) and time.monotonic() < deadline:
                        time.sleep(0.01)
                    process.send_signal(sig)
                    process.wait(timeout=RUN_DEADLINE)
                    while DETACH not in stub.requests and time.monotonic() < deadline:
                        time.sleep(0.01)
                finally:
                    end(process)
            assert process.returncode == -sig, (mode, sig, process.returncode)
            assert stub.requests == asked + farewell, (mode, sig, stub.requests)
            assert stub.mode_now == 0, (mode, "the stub was left in physical memory mode")
    # A hang-up that whoever started the run ignores (nohup) stays ignored
    # while the run is attached: the run goes on, and a later kill still lets
    # the PC go.
    with FakeStub(bytearray(memory), mode="silent", gdb_before=True) as stub:
        process = subprocess.Popen([program, "mem", "con"], cwd=work, env=host_environment(work, "gdb:" + stub.address),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        try:
            deadline = time.monotonic() + RUN_DEADLINE
            while not stub.requests and time.monotonic() < deadline:
                time.sleep(0.01)
            process.send_signal(signal.SIGHUP)
            time.sleep(0.3)
            assert process.poll() is None, ("ended by an ignored hang-up", process.returncode)
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=RUN_DEADLINE)
            while DETACH not in stub.requests and time.monotonic() < deadline:
                time.sleep(0.01)
        finally:
            end(process)
    assert process.returncode == -signal.SIGTERM, process.returncode
    assert stub.requests == ["qSupported", PLAIN_DETACH, DETACH], stub.requests


def test_the_pc_runs_while_the_listing_waits_for_a_key(program, work, memory):
    """con more on a terminal: the PC is let go before the first wait, and
    the rest of the listing comes from what was read before it."""
    expected = vextool(program, work, as_image(work, memory), "mem", "con")[1]
    with FakeStub(bytearray(memory)) as stub:
        # No echo: keys typed between the waits are not shown; no output
        # processing: the listing's own CR LF, unchanged.
        session = Terminal("vextool", [program, "mem", "con", "more"], host_environment(work, "gdb:" + stub.address),
                           work, RUN_DEADLINE, echo=False, output_processing=False)
        try:
            # The first vector line: the program then waits for a key.
            session.wait_shown("the first vector line", rb"\$00")
            time.sleep(0.3)
            assert stub.detached == 1, ("not let go during the wait", stub.requests)
            requests_before = len(stub.requests)
            session.wait_end(keys=b" ")
        finally:
            session.close()
    output = session.screen
    assert session.returncode == 0, output
    text = output.decode("latin-1")
    assert text.endswith(expected[expected.find("$FF"):]), repr(text[-200:])
    for line in expected.split("\r\n")[2:258]:
        assert line in text, line
    assert len(stub.requests) == requests_before, ("attached again after the wait", stub.requests[requests_before:])
    # A signal that ends the run at the key wait puts the terminal back.
    for sig in (signal.SIGUSR1, signal.SIGALRM):
        with FakeStub(bytearray(memory)) as stub:
            session = Terminal("vextool", [program, "mem", "con", "more"],
                               host_environment(work, "gdb:" + stub.address), work, RUN_DEADLINE)
            try:
                session.wait_shown("the first vector line", rb"\$00")
                time.sleep(0.3)
                assert not termios.tcgetattr(session.fd)[3] & termios.ICANON, "no key wait"
                os.kill(session.pid, sig)
                session.wait_end()
                mode = termios.tcgetattr(session.fd)[3]
            finally:
                session.close()
        assert session.returncode == -sig, (sig, session.returncode)
        assert mode & termios.ICANON and mode & termios.ECHO, (sig, "the terminal was left raw")
        assert stub.running and stub.detached == 1, stub.requests


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vextool-port-")
    tests = (test_listing_and_exports_equal_the_image, test_a_stub_without_no_ack_or_physical_mode,
             test_patch_writes_each_vector_once_and_puts_load_time_ones_back,
             test_every_port_failure_is_a_message, test_a_run_ended_by_a_signal_lets_the_pc_go,
             test_the_pc_runs_while_the_listing_waits_for_a_key)
    if sys.argv[2:] == ["--run-bound"]:
        tests = (test_a_run_holds_the_guest_30_seconds_at_most,)
    try:
        memory = sample_memory(program, work)
        run_tests(tests, program, work, memory)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
