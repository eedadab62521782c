#!/usr/bin/env python3
"""Makes a .COM of ours (linked at offset 100h by machine/dos/com.ld) into an
EXE-format program that asks DOS for only the memory it uses: what the file
holds, its .bss and its stack. DOS gives a .COM the largest free block, which
is in conventional memory, so LOADHIGH could not put it in upper memory; an
EXE gets its minimum, which a UMB holds.

DOS places an EXE's load module right after its PSP, at PSP+10h:0000, which
is PSP:0100, where the .COM was linked to run; the entry is CS:IP = PSP:0100
and SS = PSP (both given relative to the load module: FFF0h, less 10h), with
the stack at the end of the memory asked for. DOS tells an EXE from a .COM by
its "MZ" signature, not by the file's extension, so the output keeps the
.COM name.

Usage: small_exe.py PROGRAM.COM PROGRAM.COM.map OUTPUT
(the map names StackFloor, the lowest stack top start.S accepts).
"""
# SPDX-License-Identifier: MIT
import math
import re
import struct
import sys

HEADER_BYTES = 32  # the header's 28 bytes, padded to whole paragraphs
LOAD_OFFSET = 0x100  # where the load module starts, from the PSP


def main():
    com_path, map_path, output = sys.argv[1:]
    image = open(com_path, "rb").read()
    floor = re.search(r"0x([0-9a-f]+)\s+StackFloor = ", open(map_path).read())
    if not floor:
        sys.exit(f"{map_path}: no StackFloor")
    stack_top = -(-int(floor[1], 16) // 16) * 16  # the stack grows down from the paragraph above the floor
    if stack_top > 0xFFF0:
        sys.exit(f"{com_path}: its stack would not fit in one segment")
    module_paragraphs = -(-len(image) // 16)
    extra = stack_top // 16 - LOAD_OFFSET // 16 - module_paragraphs  # .bss and the stack
    size = HEADER_BYTES + len(image)
    header = struct.pack("<2s13H", b"MZ", size % 512, math.ceil(size / 512), 0, HEADER_BYTES // 16,
                         extra, extra, 0xFFF0, stack_top, 0, LOAD_OFFSET, 0xFFF0, 0x1C, 0)
    with open(output, "wb") as f:
        f.write(header.ljust(HEADER_BYTES, b"\0") + image)


if __name__ == "__main__":
    main()
