"""The machine and DAT image that the consumer tests export, and a run of the host program."""
# SPDX-License-Identifier: MIT

import os
import subprocess

from .support import run_host

IRET = 0xCF


def make_sample():
    """A 1 MiB PC memory image and a 1024-byte DAT image with every kind of vector.

    The DAT's vectors are pseudo-random (some pointing past 1 MiB, where memory
    reads as FFh), every seventh is null, and the memory holds an IRET where some
    of them point and at 0000:0000, so null vectors point at an IRET too.
    """
    memory = bytearray(0x100000)
    dat = bytearray(1024)
    x = 2024
    for i in range(256):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        segment, offset = (x >> 16) & 0xFFFF, (x >> 4) & 0xFFFF
        if i % 7 == 3:
            segment = offset = 0
        dat[4 * i:4 * i + 4] = offset.to_bytes(2, "little") + segment.to_bytes(2, "little")
        if i % 4 == 1 and segment * 16 + offset < len(memory):
            memory[segment * 16 + offset] = IRET
    memory[0] = IRET
    return bytes(memory), bytes(dat)


def vectors(dat, memory):
    """(segment, offset, null, points at IRET) for each of the 256 vectors."""
    out = []
    for i in range(256):
        offset = int.from_bytes(dat[4 * i:4 * i + 2], "little")
        segment = int.from_bytes(dat[4 * i + 2:4 * i + 4], "little")
        address = segment * 16 + offset
        out.append((segment, offset, segment == 0 and offset == 0,
                    address < len(memory) and memory[address] == IRET))
    return out


def export(vextool, directory, memory, dat, target):
    """Writes the images into directory and runs `vextool SAMPLE.DAT target` there."""
    with open(os.path.join(directory, "pc.img"), "wb") as f:
        f.write(memory)
    with open(os.path.join(directory, "SAMPLE.DAT"), "wb") as f:
        f.write(dat)
    run = run_host(vextool, ["sample.dat", target], directory, os.path.join(directory, "pc.img"),
                   stderr=subprocess.STDOUT, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"vextool sample.dat {target} ended with {run.returncode}:\n"
                         + run.stdout.decode("latin-1"))
    return os.path.join(directory, target.upper())
