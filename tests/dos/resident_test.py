#!/usr/bin/env python3
"""Resident programs of ours in a DOS guest, as a memory image of it shows them.

One start of the guest (resident.capture): TSRIISP (interrupt-sharing headers
on INT 2Dh and 60h, the alternate multiplex interrupt), TSRJMP (INT 2Fh by
JMP FAR CS:[m], INT 08h by PUSHF; CALL FAR CS:[m], its environment freed),
TSRHIGH loaded high (INT 2Fh again, behind a header, and INT 61h) and TSRGONE
(INT 63h left pointing into the memory it gave back), then TSRIISP again,
which must find the first by its multiplex answer. Each program reports what
DOS told it (tsr.h); the image taken before they were loaded gives the old
vectors. The checks, over the raw image and with vextool's listing of it, are
the owners and chains that a mapper of that image must find; they are printed
as a table, and ground_truth() gives them to other tests.

With --vexmap, VEXMAP.COM lists the owners in the guest as the last command
before the image is taken, and vexmap lists them from the image: both must
name the same owner and chain for every vector (the multiplex names, which
only DOS can ask for, aside), and those of the ground truth. On FreeDOS,
vexmap also reads the running guest over its debugger port and its RAM file
while it is held for the image: the same owners again, and the guest still
running after the port's session (QEMU's monitor says so).

Usage: resident_test.py --machine dosbox|dosbox-linked|dosbox-low|freedos --host vextool
       --programs DIR [--vexmap VEXMAP.COM --mapper vexmap] [--dosbox DOSBOX]
       [--floppy FREEDOS.IMG] [--keep DIR]
DIR holds the resident programs and DUMPMEM.COM, HOLD.COM, POWEROFF.COM and
UMBLINK.COM. "dosbox-linked" is DOSBox with its upper memory linked into
DOS's memory chain when the image is taken, "dosbox-low" DOSBox without upper
memory. Exit code 77 (skipped) when the FreeDOS floppy, QEMU or mtools is not
there.
"""
# SPDX-License-Identifier: MIT

import argparse
import dataclasses
import re
import shutil
import struct
import sys
import types
from pathlib import Path

from vextest import SKIPPED, freedos, resident
from vextest.support import host_output, listing_vectors, work_directory
from vextest.resident import block_at, block_name, far, linear, memory_blocks
from vextest.qemu import Monitor

UPPER_MEMORY = 0xA0000
# The programs in the order loaded, whether LOADHIGH loads them, and how each
# of their handlers begins: "iisp" an interrupt-sharing header, "jmp" JMP FAR
# CS:[m], "call" PUSHF; CALL FAR CS:[m], "iret" a bare IRET.
PROGRAMS = [
    ("TSRIISP", False, {0x2D: "iisp", 0x60: "iisp"}),
    ("TSRJMP", False, {0x2F: "jmp", 0x08: "call"}),
    ("TSRHIGH", True, {0x2F: "iisp", 0x61: "iret"}),
    ("TSRGONE", False, {0x63: "iret"}),
]
GONE = "TSRGONE"  # ends without staying: its vector's owner is a free block
AGAIN = "TSRIISP.COM"  # the command after the loads: must find the first TSRIISP
IISP_SIGNATURE = 0x424B
DOS_OWNER = 8


@dataclasses.dataclass
class Row:
    program: str
    vector: int | None
    what: str
    expected: str
    found: str

    @property
    def ok(self):
        return self.expected == self.found


def pointer(segment, offset):
    return f"{segment:04X}:{offset:04X}"


def dword_pointer(image, address):
    """The far pointer (offset, then segment) at linear address, as text."""
    offset, segment = struct.unpack_from("<HH", image, address)
    return pointer(segment, offset)


def program_loads(programs):
    """The Loads of PROGRAMS, from the directory programs, for
    resident.capture: what ground_truth() expects the capture to hold."""
    return [resident.Load(Path(programs) / f"{name}.COM", high=high) for name, high, _ in PROGRAMS]


def ground_truth(guest, capture, host, work, linked=False):
    """The checks of a capture of PROGRAMS on guest (host: vextool, run in
    work; linked: the capture linked upper memory into DOS's chain), and what
    a mapper of capture.image must find: (rows, owners, chains). owners:
    {vector: a program's name, or "FREE"}; chains: {vector: the programs its
    handler chain passes through, first the one the vector points at, then the
    segment:offset where the chain leaves them}."""
    image, before = capture.image.read_bytes(), capture.before.read_bytes()
    rows, owners, chains = [], {}, {}
    now = resident.vectors(before)  # each vector as the programs found it, then left it
    reports = [resident.report(text) for text in capture.reports]
    known = next((r for r in reports if r), None)
    blocks = memory_blocks(image, known.lol) if known else []
    last_hook = {n: name for (name, _, kinds) in PROGRAMS for n in kinds}
    rc, listing = host_output(host, work, capture.image, "mem", "con")
    listed = listing_vectors(listing) if rc == 0 else {}
    final = resident.vectors(image)
    if known:
        # With the link on, the chain from the first block runs on into upper memory.
        def upper(chain):
            return any(b.segment >= UPPER_MEMORY // 16 - 1 for b in chain)
        link_on = upper(memory_blocks(image, known.lol, upper_root=False))
        rows.append(Row("DOS", None, "upper memory blocks; the link",
                        ("yes; " + ("on" if linked else "off")) if guest.upper_memory else "no; off",
                        ("yes; " if upper(blocks) else "no; ") + ("on" if link_on else "off")))
    rows.append(Row("vextool", None, "mem con lists the image's 256 vectors", "256 as in the image",
                    "256 as in the image" if listed and all(listed[n][:2] == final[n] for n in range(256))
                    else f"exit code {rc}, {len(listed)} vectors"))

    for (name, _, kinds), r in zip(PROGRAMS, reports):
        if r is None:
            rows.append(Row(name, None, "report", "PSP line", "none"))
            continue
        gone = name == GONE
        own = next((b for b in blocks if b.segment == r.psp - 1), None)
        rows.append(Row(name, None, "its block (MCB at PSP-1): owner" + (", 0000: freed" if gone else ""),
                        "0000" if gone else f"{r.psp:04X}", "not in the chain" if own is None else f"{own.owner:04X}"))
        if r.dos[0] >= 4 and not gone:
            rows.append(Row(name, None, f"MCB name (DOS {r.dos[0]}.{r.dos[1]:02})", name,
                            block_name(own) if own else "-"))
        if name == "TSRHIGH":
            high = guest.upper_memory
            rows.append(Row(name, None, "its block lies", "above A000h" if high else "below A000h (no UMBs)",
                            "-" if own is None else "above A000h" if (own.segment + 1) * 16 >= UPPER_MEMORY
                            else "below A000h" + ("" if high else " (no UMBs)")))
        hooked = {n: (new, old) for n, new, old in r.hooks}
        for n, kind in kinds.items():
            if n not in hooked:
                rows.append(Row(name, n, "hooked", "yes", "no"))
                continue
            new, old = hooked[n]
            rows.append(Row(name, n, "old vector it found", pointer(*now[n]), pointer(*old)))
            now[n] = new
            chains[n] = ["FREE" if gone else name, *chains.get(n, [pointer(*old)])]
            target = linear(new)
            if last_hook[n] == name:
                rows.append(Row(name, n, "vector in the image", pointer(*new), pointer(*final[n])))
                rows.append(Row(name, n, "vector in vextool's listing", pointer(*new),
                                pointer(*listed[n][:2]) if n in listed else "-"))
                owners[n] = "FREE" if gone else name
            block = block_at(blocks, target)
            rows.append(Row(name, n, "owner of the target's block" + (", 0000: free" if gone else ""),
                            "0000" if gone else f"{r.psp:04X}", "no block" if block is None else f"{block.owner:04X}"))
            rows.extend(Row(name, n, what, expected, found)
                        for what, expected, found in kind_rows(kind, image, n, new, old, r))

        if gone:
            pin = int(r.lines.get("PIN", ["0"])[0], 16)
            block = next((b for b in blocks if b.segment == pin - 1), None)
            rows.append(Row(name, None, "pin right after its block, owned by DOS",
                            f"{(own.segment + own.size + 1) if own else 0:04X} owner {DOS_OWNER:04X}",
                            "-" if block is None else f"{block.segment:04X} owner {block.owner:04X}"))
        if name == "TSRJMP":
            env = int(r.lines.get("ENV", ["0"])[0], 16)
            block = next((b for b in blocks if b.segment == env - 1), None)
            rows.append(Row(name, None, f"environment {env:04X} freed (owner not its PSP)", "yes",
                            "-" if block is None else "yes" if block.owner != r.psp else "no"))
        if name == "TSRIISP":
            rows.extend(amis_rows(image, r, capture.output))
    return rows, owners, {n: chain for n, chain in chains.items() if n in owners}


def kind_rows(kind, image, n, new, old, r):
    """(what, expected, found) of the handler of kind on vector n, which is
    new, and whose previous handler was old; r its program's report."""
    at = linear(new)
    code = image[at:at + 8]
    old = pointer(*old)
    if kind == "iisp":
        return [("interrupt-sharing header", f"EB 10, signature {IISP_SIGNATURE:04X}",
                 f"{code[:2].hex(' ').upper()}, signature {struct.unpack_from('<H', code, 6)[0]:04X}"),
                ("its previous handler", old, dword_pointer(image, at + 2))]
    if kind == "iret":
        return [("handler's first byte", "CF", f"{code[0]:02X}")]
    opcode = {"jmp": b"\x2E\xFF\x2E", "call": b"\x9C\x2E\xFF\x1E"}[kind]
    m = struct.unpack_from("<H", code, len(opcode))[0]
    slot = linear((new[0], m))
    name = {"jmp": "JMP FAR CS:[m]", "call": "PUSHF; CALL FAR CS:[m]"}[kind]
    reported = dict(line.split() for line in r.lines.get("SLOT", []))
    return [(name, opcode.hex(" ").upper(), code[:len(opcode)].hex(" ").upper()),
            ("the slot CS:m is the one it reported", reported.get(f"{n:02X}", "-"), pointer(new[0], m)),
            ("the slot CS:m holds the old vector", old, dword_pointer(image, slot))]


def amis_rows(image, r, again):
    """TSRIISP's multiplex answers as its memory holds them, and as the second
    run found them live."""
    mux = r.lines.get("MUX", ["-"])[0]
    rows = [Row("TSRIISP", 0x2D, "second run: the multiplex check found it", f"INSTALLED {mux}",
                (again or b"").decode("latin-1").strip())]
    at = linear(far(r.lines.get("LIST", ["0000:0000"])[0]))
    entries = [(image[at + 3 * i], struct.unpack_from("<H", image, at + 3 * i + 1)[0]) for i in range(2)]
    hooks = {n: new for n, new, _ in r.hooks}
    rows.append(Row("TSRIISP", 0x2D, "hook list", "60 " + pointer(*hooks.get(0x60, (0, 0))) + ", 2D " +
                    pointer(*hooks.get(0x2D, (0, 0))),
                    ", ".join(f"{n:02X} {pointer(r.psp, offset)}" for n, offset in entries)))
    return rows


# A vector line of an owner listing: number, vector, owner (one word), the
# handler and its chain (none for a null vector).
OWNER_LINE = re.compile(r"\$([0-9A-F]{2})  ([0-9A-F]{4}:[0-9A-F]{4})  (\S+) *(.*)")


def owner_lines(listing):
    """{vector: (owner, hops)} from an owner listing (text): hops the handler
    chain as (segment:offset, owner, how it passes on). What only DOS can ask
    the programs for is left out: the multiplex names, and that a hop came
    from a program's declared hooks."""
    lines = {}
    for line in listing.split("\r\n"):
        match = OWNER_LINE.fullmatch(line)
        if not match:
            continue
        chain = re.sub(r" \(AMIS: [^)]*\)$", "", match[4]).replace("AMIS IISP", "IISP")
        first, *rest = chain.split(" > ")
        owner = match[3]
        hops = [(match[2], owner, first), *(tuple(hop.split(" ", 2)) for hop in rest)]
        lines[int(match[1], 16)] = (owner, hops)
    return lines


def shown_chain(n, chain):
    """A chain of ground_truth() as an owner listing shows vector n's: the
    programs up to the first whose handler returns ("IRET"), else up to the
    segment:offset where the chain leaves them."""
    *names, leaves = chain
    kinds = {name: kinds for name, _, kinds in PROGRAMS}
    for i, name in enumerate(names):
        if kinds[GONE if name == "FREE" else name].get(n) == "iret":
            return names[:i + 1] + ["IRET"]
    return names + [leaves]


def listed_chain(hops, length):
    """The owners of the first length hops of a listing's chain, then the
    segment:offset of the next hop, or IRET where the last one returns."""
    shown = [owner for _, owner, _ in hops[:length]]
    if len(hops) > length:
        shown.append(hops[length][0])
    elif hops and hops[-1][2] == "IRET":
        shown.append("IRET")
    return shown


def mapper_rows(guest, listings, owners, chains):
    """The checks of the owner listings: guest's (VEXMAP.COM's, text) and
    listings {what: text} of vexmap on the same memory (the image first),
    each of which must name every vector as VEXMAP.COM did. VEXMAP.COM's and
    the image's must show the ground truth's owners and chains."""
    ours = owner_lines(guest)
    rows, image = [], None
    for what, listing in listings.items():
        lines = owner_lines(listing)
        image = image or lines
        differ = [f"${n:02X}" for n in range(256) if lines.get(n) != ours.get(n)]
        rows.append(Row("vexmap", None, f"{what}: as VEXMAP.COM names them", "all 256 vectors alike",
                        "all 256 vectors alike" if len(ours) == 256 and not differ
                        else f"{len(lines)} lines; differ at " + " ".join(differ[:6])))
    for n, owner in sorted(owners.items()):
        expected = shown_chain(n, chains[n])
        for program, lines in (("VEXMAP", ours), ("vexmap", image or {})):
            found, hops = lines.get(n, ("-", []))
            rows.append(Row(program, n, "owner", owner, found))
            rows.append(Row(program, n, "chain", " > ".join(expected),
                            " > ".join(listed_chain(hops, len(expected) - 1))))
    return rows


STATUS = "status"  # of live: QEMU's run state after vexmap's session on its port
PORT, RAM_FILE = "over the debugger port", "over the RAM file"
# QEMU runs while its guest is held; the monitor has no process of its own to watch.
RUNNING = types.SimpleNamespace(poll=lambda: None)


def read_running_guest(work, mapper, live):
    """QEMU's arguments for a debugger port and a monitor on sockets in work,
    and the on_hold that, while the guest is held for its last image, lists
    the guest's owners with mapper over the port (live[PORT]), asks the
    monitor whether the guest runs (live[STATUS]), and lists them over the
    RAM file (live[RAM_FILE])."""
    port, monitor = work / "gdb.sock", work / "qmp.sock"

    def on_hold(n):
        if n != 1:
            return
        live[PORT] = host_output(mapper, work, f"gdb:{port}")[1]
        qmp = Monitor(str(monitor), RUNNING)
        try:
            live[STATUS] = qmp.execute("query-status")["status"]
        finally:
            qmp.close()
        live[RAM_FILE] = host_output(mapper, work, work / "RAM.BIN")[1]
    return ["-gdb", f"unix:{port},server=on,wait=off", "-qmp", f"unix:{monitor},server=on,wait=off"], on_hold


def print_table(title, rows, owners, chains):
    print(f"{title}: what the image shows of the resident programs")
    print(f"{'PROGRAM':8} {'INT':4} {'CHECK':44} {'EXPECTED':24} {'FOUND':24}")
    for row in rows:
        vector = f"${row.vector:02X}" if row.vector is not None else ""
        print(f"{row.program:8} {vector:4} {row.what:44} {row.expected:24} {row.found:24}"
              f"{'' if row.ok else ' FAIL'}")
    print("Owners a mapper must name: " + ", ".join(f"${n:02X} {owner}" for n, owner in sorted(owners.items())))
    print("Chains through them: " + ", ".join(f"${n:02X} " + " -> ".join(chain) for n, chain in sorted(chains.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", choices=["dosbox", "dosbox-linked", "dosbox-low", "freedos"], required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--programs", required=True, help="the directory of the .COM helpers")
    parser.add_argument("--dosbox", help="the DOSBox program (machines dosbox, dosbox-low)")
    parser.add_argument("--floppy", default=freedos.FLOPPY,
                        help="the project's FreeDOS boot floppy, never changed (machine freedos)")
    parser.add_argument("--keep", help="work in this directory and leave it in place")
    parser.add_argument("--vexmap", help="VEXMAP.COM, run in the guest (with --mapper)")
    parser.add_argument("--mapper", help="vexmap, run on the guest's memory (with --vexmap)")
    options = parser.parse_args()
    if bool(options.vexmap) != bool(options.mapper):
        parser.error("--vexmap and --mapper go together")
    programs = Path(options.programs).resolve()
    if options.machine == "freedos":
        missing = freedos.guest_missing(options.floppy)
        if missing:
            print(f"SKIPPED: freedos.resident: {missing}")
            return SKIPPED
        guest = resident.FreeDOSGuest(Path(options.floppy).resolve(), programs / "POWEROFF.COM",
                                      programs / "HOLD.COM")
    else:
        guest = resident.DOSBoxGuest(options.dosbox, programs / "DUMPMEM.COM", umb=options.machine != "dosbox-low")
    linked = options.machine == "dosbox-linked"
    work = work_directory(options.keep, f"vextool-resident-{options.machine}-")
    loads = program_loads(programs)
    mapper = Path(options.mapper).resolve() if options.mapper else None
    live = {}  # FreeDOS: vexmap's listings of the running guest, and QEMU's status
    if mapper and options.machine == "freedos":
        guest.qemu_args, guest.on_hold = read_running_guest(work, mapper, live)
    try:
        capture = resident.capture(guest, work, loads, command=AGAIN,
                                   umblink=programs / "UMBLINK.COM" if linked else None,
                                   files=[options.vexmap] if mapper else (), last="VEXMAP.COM" if mapper else None)
    except (*resident.MachineFailed, RuntimeError) as failure:
        print(f"FAIL: {failure}")
        return 1
    rows, owners, chains = ground_truth(guest, capture, Path(options.host).resolve(), work, linked)
    if mapper:
        status = live.pop(STATUS, None)
        listings = {"the image": host_output(mapper, work, capture.image)[1], **live}
        rows += mapper_rows((capture.last or b"").decode("latin-1"), listings, owners, chains)
        if status is not None or options.machine == "freedos":
            rows.append(Row("QEMU", None, "status after vexmap over the port", "running", status or "-"))
    title = guest.name + (", upper memory linked" if linked else "")
    print_table(title, rows, owners, chains)
    failed = [row for row in rows if not row.ok]
    if failed:
        print(f"{len(failed)} check(s) failed; the files are in {work}")
        return 1
    if not options.keep:
        shutil.rmtree(work)
    print(f"{title}: all {len(rows)} checks hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
