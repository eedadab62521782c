#!/usr/bin/env python3
"""The debugger port as the machine, against the fake stub of fake_stub.py.

Over TCP and a Unix socket, vextool must list and export what it lists from
the same memory as an image file, in few requests, and let the PC go at the
end and before a key wait; a patch writes each vector once and puts a
load-time vector back; and each failure of the port (nothing listening, a
name that does not resolve, a connection closed at once, silence, error
replies, malformed, truncated or garbled replies, a connection lost during a
patch) ends the run with its message and exit code 255, within a bound.

Usage: port_test.py VEXTOOL
"""
# SPDX-License-Identifier: MIT
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_stub import FakeStub  # noqa: E402
from live_support import RUN_DEADLINE, blocks_behind, end, host_environment, vectors_of, vextool  # noqa: E402
from terminal import Terminal  # noqa: E402  (live_support puts tests/python on the path)

REPLY_TIMEOUT = 5.0  # the program's bound on a stub's answer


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
    for transport in ("tcp", "unix"):
        for args, output in ((("mem", "con"), None), (("mem", "x.reg"), "X.REG"), (("mem", "x.ivt"), "X.IVT"),
                             (("mem", "x.csv"), "X.CSV")):
            code, expected = vextool(program, work, image, *args)
            assert code == 0, expected
            want = open(os.path.join(work, output), "rb").read() if output else None
            path = os.path.join(work, "stub.sock") if transport == "unix" else None
            with FakeStub(bytearray(memory), unix_path=path) as stub:
                code, got = vextool(program, work, "gdb:" + stub.address, *args)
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
            assert stub.mode_now == 0, "the stub's memory mode was not put back"
    print("listing and exports over the port equal the image's; %d memory reads for %d 4 KiB blocks"
          " (%d of 2 KiB)" % (len(reads), len(blocks_behind(memory, 4096)), len(blocks_behind(memory, MAX_READ))))


def test_a_stub_without_no_ack_or_physical_mode(program, work, memory):
    expected = vextool(program, work, as_image(work, memory), "mem", "con")[1]
    with FakeStub(bytearray(memory), no_ack=False, physical=False) as stub:
        code, got = vextool(program, work, "gdb:" + stub.address, "mem", "con")
    assert code == 0 and got == expected, got
    assert "QStartNoAckMode" not in stub.requests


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
    assert vectors_of(after)[0x60] == 0xABCD0010
    assert after[:0x180] == memory[:0x180] and after[0x184:] == memory[0x184:]
    assert stub.detached == 1


def run_failing(program, work, machine, *args):
    started = time.monotonic()
    code, out = vextool(program, work, machine, *args)
    took = time.monotonic() - started
    assert took < REPLY_TIMEOUT + 4, "took %.1f s" % took
    assert code == 255, (machine, code, out)
    prefix = "\r\nFATAL ERROR: debugger port %s: " % machine
    assert out.endswith(out[out.find(prefix):]) and prefix in out, out
    return out[out.find(prefix) + len(prefix):]


def test_every_port_failure_is_a_message(program, work, memory):
    with open(os.path.join(work, "P.IVT"), "wb") as f:
        f.write(b"Int21=1234:5678\r\nInt60=ABCD:0010\r\n")
    # A port bound and not listening, held for the whole test: a connection
    # to it is refused, and no other process can take it meanwhile.
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    cases = [
        # (mode or None, machine, args, the message's reason)
        (None, "gdb:127.0.0.1:%d" % unused.getsockname()[1], ("mem", "con"),
         "cannot connect: Connection refused (nothing listening there)"),
        (None, "gdb:" + os.path.join(work, "none.sock"), ("mem", "con"),
         "cannot connect: No such file or directory (nothing listening there)"),
        (None, "gdb:nowhere.invalid:1234", ("mem", "con"), "cannot find host nowhere.invalid: "),
        (None, "gdb:127.0.0.1", ("mem", "con"), "not HOST:PORT or /PATH of a socket"),
        (None, "gdb:127.0.0.1:0", ("mem", "con"), "not a port number: 0"),
        ("close", None, ("mem", "con"), "connection lost ("),
        ("silent", None, ("mem", "con"), "no answer within 5 seconds (to qSupported)"),
        ("read-error", None, ("mem", "con"), "error reply E14 to m0,400"),
        ("malformed", None, ("mem", "con"), "a malformed reply (to m0,400)"),
        ("truncated", None, ("mem", "con"), "connection lost (closed by the other end)"),
        ("bad-checksum", None, ("mem", "con"), "a reply with a wrong checksum (to m0,400)"),
        ("write-error", None, ("p.ivt", "mem"), "error reply E01 to M84,4:78563412: vector 21h NOT set"),
        ("lose-after-writes:1", None, ("p.ivt", "mem"), "connection lost (closed by the other end): vector 60h NOT set"),
    ]
    for mode, machine, args, reason in cases:
        if mode is None:
            got = run_failing(program, work, machine, *args)
            stub_memory = None
        else:
            with FakeStub(bytearray(memory), mode=mode) as stub:
                got = run_failing(program, work, "gdb:" + stub.address, *args)
                stub_memory = stub.memory
        assert got.startswith(reason), (mode, machine, got)
        if mode == "lose-after-writes:1":
            # What was set before the connection was lost stays set.
            assert vectors_of(stub_memory)[0x21] == 0x12345678
            assert stub_memory[0x180:0x184] == memory[0x180:0x184]
    unused.close()
    print("%d port failures, each a message and exit code 255" % len(cases))


def test_a_run_ended_by_a_signal_lets_the_pc_go(program, work, memory):
    """Ctrl-C (or a kill) while the run waits for a slow stub: the stub is
    asked to let the PC go before the program ends, and, once the run has
    switched it to physical addresses, to put its memory mode back first
    (the stub keeps it for the next debugger)."""
    cases = [  # stub mode, the requests up to the one unanswered, what the signal sends
        ("silent", ["qSupported"], ["D"]),
        ("silent-reads", ["qSupported", "QStartNoAckMode", "?", "qqemu.PhyMemMode", "Qqemu.PhyMemMode:1", "m0,400"],
         ["Qqemu.PhyMemMode:0", "D"]),
    ]
    for mode, asked, farewell in cases:
        for sig in (signal.SIGINT, signal.SIGTERM):
            with FakeStub(bytearray(memory), mode=mode) as stub:
                process = subprocess.Popen([program, "mem", "con"], cwd=work,
                                           env=host_environment(work, "gdb:" + stub.address),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                try:
                    deadline = time.monotonic() + RUN_DEADLINE
                    while len(stub.requests) < len(asked) and time.monotonic() < deadline:
                        time.sleep(0.01)
                    process.send_signal(sig)
                    process.wait(timeout=RUN_DEADLINE)
                    while "D" not in stub.requests and time.monotonic() < deadline:
                        time.sleep(0.01)
                finally:
                    end(process)
            assert process.returncode == -sig, (mode, process.returncode)
            assert stub.requests == asked + farewell, (mode, stub.requests)
            assert stub.mode_now == 0, (mode, "the stub was left in physical memory mode")
    # A hang-up that whoever started the run ignores (nohup) stays ignored
    # while the run is attached: the run goes on, and a later kill still lets
    # the PC go.
    with FakeStub(bytearray(memory), mode="silent") as stub:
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
            while "D" not in stub.requests and time.monotonic() < deadline:
                time.sleep(0.01)
        finally:
            end(process)
    assert process.returncode == -signal.SIGTERM, process.returncode
    assert stub.requests == ["qSupported", "D"], stub.requests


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


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vextool-port-")
    try:
        memory = sample_memory(program, work)
        for test in (test_listing_and_exports_equal_the_image, test_a_stub_without_no_ack_or_physical_mode,
                     test_patch_writes_each_vector_once_and_puts_load_time_ones_back,
                     test_every_port_failure_is_a_message, test_a_run_ended_by_a_signal_lets_the_pc_go,
                     test_the_pc_runs_while_the_listing_waits_for_a_key):
            test(program, work, memory)
            print("passed:", test.__name__)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
