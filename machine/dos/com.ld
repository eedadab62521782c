/* A flat real-mode .COM: DOS loads the file at offset 100h of one 64 KiB
   segment, after the 256-byte PSP, and starts it at its first byte. Code,
   data, .bss and the stack share that segment. */
/* SPDX-License-Identifier: MIT */

/* The size VEXTOOL.COM (and each helper of ours) is to stay within: what the
   file holds, code and data. */
FileBudget = 24K;
/* The buffer of a file written: whole clusters to DOS (files.cpp). */
FileBufferSize = 16K;

INCLUDE com_layout.ld

ASSERT(FileEnd - 0x100 <= FileBudget, "the .COM file is larger than its budget of 24 KiB")
