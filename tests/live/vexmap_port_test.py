#!/usr/bin/env python3
"""vexmap with a debugger port as its machine, against the fake stub.

The listing over the port is the listing of the same memory as an image
(the header aside, which names the port); the stub is attached once for the
whole run and let go once; every byte is fetched once, by whole 4 KiB blocks
(less what the table's read at the attach already holds), no request longer
than the stub's packet size allows.

Usage: vexmap_port_test.py VEXMAP SEED   (SEED: a small PC's low memory)
"""
# SPDX-License-Identifier: MIT
import os
import subprocess
import sys
import tempfile

from vextest.fake_stub import FakeStub

TIMEOUT = 30
PACKET_BYTES = 0x1000  # the fake stub's PacketSize: 2 KiB of memory a reply, in hexadecimal


def vexmap(program, work, machine, *args):
    env = {"PATH": "/usr/bin:/bin", "HOME": work, "XDG_STATE_HOME": os.path.join(work, "state")}
    if machine:
        env["VEXTOOL_MACHINE"] = machine
    run = subprocess.run([program, *args], env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    assert run.returncode == 0, (args, run.stdout[-400:])
    return run.stdout.decode("latin-1").split("\r\n")


def main():
    program, seed = sys.argv[1:3]
    memory = bytearray(0x100000)
    with open(seed, "rb") as f:
        low = f.read()
    memory[:len(low)] = low
    memory[0xFFEA5] = 0xCF
    with tempfile.TemporaryDirectory(prefix="vexmap-port-") as work:
        image = os.path.join(work, "pc.img")
        with open(image, "wb") as f:
            f.write(memory)
        expected = vexmap(program, work, None, image)
        with FakeStub(bytearray(memory)) as stub:
            got = vexmap(program, work, "gdb:" + stub.address)
        assert got[1] == "Machine: debugger port gdb:" + stub.address, got[1]
        assert got[4:] == expected[4:], "\n".join(a + " | " + b for a, b in zip(got, expected) if a != b)
        assert stub.requests.count("qSupported:multiprocess+;swbreak+;hwbreak+") <= 1
        assert sum(r.startswith("qSupported") for r in stub.requests) == 1, "attached more than once"
        assert stub.detached == 1, stub.detached
        fetched = set()
        reads = [tuple(int(x, 16) for x in r[1:].split(",")) for r in stub.requests if r.startswith("m")]
        for address, length in reads:
            assert 0 < length <= PACKET_BYTES // 2, (address, length)
            span = set(range(address, address + length))
            assert not span & fetched, f"bytes at {address:#x} fetched twice"
            fetched |= span
        blocks = {a // 4096 for a in fetched}
        whole = {b for b in blocks if all(a in fetched for a in range(b * 4096, b * 4096 + 4096)) or b == 0}
        assert whole == blocks, f"blocks fetched in part: {sorted(blocks - whole)}"
        print(f"PASSED: {len(reads)} memory requests for {len(blocks)} blocks of 4 KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
