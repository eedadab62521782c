"""Resident programs in a DOS guest, and the guest's memory with them in place.

capture() boots a guest (DOSBox with its own DOS, with or without upper
memory, or FreeDOS under QEMU), takes its memory, loads the given programs one
after the other (each one's standard output to a report file), runs one DOS
command with its output to a file if asked, and takes the memory again. The
memory comes back as raw images (byte N is linear address N, the first MiB and
the 64 KiB above it), which the host programs take as their machine
(VEXTOOL_MACHINE=image). One guest start per capture. DOSBox's images are what
a real-mode program reads (DUMPMEM.COM); FreeDOS's come from QEMU's RAM file,
where the video memory (A0000h-BFFFFh) reads as zeros.

It uses the machines of dosbox.py and freedos.py, and what dos_session.py
reads of a run.

The resident test programs (tsr.h) report what DOS told them; report() reads
such a report, and vectors(), memory_blocks() and block_at() read an image as
DOS's own structures say (the vector table; the memory control block chain from
DOS's list of lists, upper memory included).
"""
# SPDX-License-Identifier: MIT

import dataclasses
import re
import shutil
import struct
from pathlib import Path

from . import dosbox, freedos
from .dos_session import MachineFailed, read_file  # noqa: F401 (MachineFailed: what capture raises)

REPORT = "R{}.TXT"  # the report of the n-th program loaded, from 1
OUTPUT = "OUTPUT.TXT"  # the command's standard output
LAST = "LAST.TXT"  # the standard output of the command run last


@dataclasses.dataclass
class Load:
    program: Path  # the .COM on the host; the guest runs it by its file name (8.3)
    tail: str = ""  # its command tail
    high: bool = False  # run with LOADHIGH (LH), into upper memory where the guest has some


@dataclasses.dataclass
class Capture:
    before: Path  # the memory image before the first program was loaded
    image: Path  # the memory image after the programs and the command
    reports: list  # each program's standard output (bytes), in the order loaded
    output: bytes | None  # the command's standard output (None without a command)
    directory: Path  # the guest's drive as it was at the end
    last: bytes | None = None  # the last command's standard output (None without one)


class DOSBoxGuest:
    """DOSBox's own DOS; umb=False turns its upper memory off. DUMPMEM.COM
    writes the memory to a file of the guest's drive (the host's directory)."""

    def __init__(self, program, dumpmem, umb=True):
        self.machine = dosbox.DOSBox(program, dos={"umb": "true" if umb else "false"})
        self.helper = Path(dumpmem)
        self.name = "DOSBox" if umb else "DOSBox without upper memory"
        self.upper_memory = umb

    def snapshot(self, n):
        return ["DUMPMEM.COM", f"REN MEMDUMP.BIN SNAP{n}.BIN"]

    def start(self, directory, batch, work):
        self.machine.run(directory, batch, work)
        return {n: path.read_bytes() for n in (0, 1) if (path := directory / f"SNAP{n}.BIN").is_file()}


class FreeDOSGuest:
    """FreeDOS under QEMU, booted from a copy of its floppy; HOLD.COM holds the
    guest while the host copies its RAM. The floppy loads no upper memory
    manager, so LOADHIGH loads low there."""

    name = "FreeDOS"
    upper_memory = False

    def __init__(self, floppy, poweroff, hold, qemu_args=(), on_hold=None):
        self.floppy, self.poweroff, self.helper = floppy, poweroff, Path(hold)
        self.qemu_args, self.on_hold = qemu_args, on_hold  # as freedos.boot takes them

    def snapshot(self, n):
        return [f"HOLD.COM {n}"]

    def start(self, directory, batch, work):
        return freedos.boot(self.floppy, directory, batch, work, self.poweroff, qemu_args=self.qemu_args,
                            on_hold=self.on_hold).held


def capture(guest, work, loads, command=None, files=(), umblink=None, last=None):
    """Boots guest (a DOSBoxGuest or FreeDOSGuest) once, in the directory work
    (made if need be, left in place), with the programs of loads (Load) and
    files (host paths) on its drive; loads them in order, then runs command (a
    DOS command line, its output redirected to a file) if given. With umblink
    (the path of UMBLINK.COM), upper memory is linked into DOS's memory chain
    before the last image is taken. last, a DOS command line, runs right
    before that image, after everything else (its output to a file too), so
    that what it sees is what the image holds. Returns the Capture. Raises MachineFailed
    when the guest does not end, RuntimeError when a memory image is missing."""
    work = Path(work)
    directory = work / "drive"
    directory.mkdir(parents=True, exist_ok=True)
    helpers = {guest.helper} | ({Path(umblink)} if umblink else set())
    for path in {Path(load.program) for load in loads} | set(map(Path, files)) | helpers:
        shutil.copyfile(path, directory / path.name.upper())
    batch = guest.snapshot(0)
    for i, load in enumerate(loads, 1):
        line = f"{Path(load.program).name.upper()} {load.tail}".rstrip()
        batch.append(f"{'LH ' if load.high else ''}{line} > {REPORT.format(i)}")
    if command is not None:
        batch.append(f"{command} > {OUTPUT}")
    if umblink:
        batch.append(f"{Path(umblink).name.upper()} 1")
    if last is not None:
        batch.append(f"{last} > {LAST}")
    batch += guest.snapshot(1)
    images = guest.start(directory, batch, work)
    missing = [n for n in (0, 1) if not images.get(n)]
    if missing:
        raise RuntimeError(f"{guest.name}: no memory image {missing} was taken; see {work}")
    before, image = work / "BEFORE.BIN", work / "IMAGE.BIN"
    before.write_bytes(images[0])
    image.write_bytes(images[1])

    def read(name):
        return read_file(directory / name) or b""
    return Capture(before, image, [read(REPORT.format(i)) for i in range(1, len(loads) + 1)],
                   read(OUTPUT) if command is not None else None, directory,
                   read(LAST) if last is not None else None)


# --- What a report and an image say ---------------------------------------------

@dataclasses.dataclass
class Report:
    psp: int
    dos: tuple  # (major, minor)
    lol: int  # linear address of DOS's list of lists
    hooks: list  # (vector, now, old): what the program set and what it found, each (segment, offset)
    lines: dict  # every other line: its first word -> the rest of each such line


def report(text):
    """A resident test program's report (tsr.h), or None if it has no PSP line."""
    fields, hooks = {}, []
    for line in text.decode("latin-1").splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "HOOK" and len(words) == 5:
            hooks.append((int(words[1], 16), far(words[2]), far(words[4])))
        else:
            fields.setdefault(words[0], []).append(" ".join(words[1:]))
    if "PSP" not in fields:
        return None
    dos = int(fields.pop("DOS", ["0"])[0], 16)
    lol = far(fields.pop("LOL", ["0000:0000"])[0])
    return Report(int(fields.pop("PSP")[0], 16), (dos >> 8, dos & 0xFF), linear(lol), hooks, fields)


def far(text):
    """"ssss:oooo" as (segment, offset)."""
    match = re.fullmatch(r"([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})", text)
    if not match:
        raise ValueError(f"not a segment:offset pair: {text!r}")
    return int(match[1], 16), int(match[2], 16)


def linear(pointer):
    segment, offset = pointer
    return segment * 16 + offset


def vectors(image):
    """The 256 vectors of an image as (segment, offset)."""
    return [struct.unpack_from("<HH", image, 4 * n)[::-1] for n in range(256)]


@dataclasses.dataclass
class Block:
    segment: int  # of its memory control block; the block itself starts one paragraph later
    kind: str  # "M" or "Z"
    owner: int
    size: int  # paragraphs
    name: bytes  # the 8 bytes at 08h, as they are

    def holds(self, address):
        return (self.segment + 1) * 16 <= address < (self.segment + 1 + self.size) * 16


def memory_blocks(image, lol, upper_root=True):
    """The memory control blocks of the image in chain order, from the first
    (the word before the list of lists at linear lol) to the last, then, with
    upper_root, those of the upper-memory chain (its root at lol+66h) if the
    first chain did not run into it (the link off). Stops at the first entry
    that is not a block."""
    blocks, seen = [], set()
    roots = [struct.unpack_from("<H", image, lol - 2)[0]]
    if upper_root:
        roots.append(struct.unpack_from("<H", image, lol + 0x66)[0])
    for segment in roots:
        while segment not in seen and segment * 16 + 16 <= len(image) and image[segment * 16] in b"MZ":
            seen.add(segment)
            at = segment * 16
            owner, size = struct.unpack_from("<HH", image, at + 1)
            blocks.append(Block(segment, chr(image[at]), owner, size, image[at + 8:at + 16]))
            if image[at] == ord("Z"):
                break
            segment += size + 1
    return blocks


def block_at(blocks, address):
    """The block (of memory_blocks) that holds linear address, or None."""
    return next((b for b in blocks if b.holds(address)), None)


def block_name(block):
    """The name field of a program's block, without its padding."""
    return block.name.split(b"\0")[0].rstrip(b" ").decode("latin-1")
