/* The layout of every .COM of ours (com.ld and vexmap.ld include it): DOS
   loads the file at offset 100h of one 64 KiB segment, after the 256-byte
   PSP, and starts it at its first byte. Code, data, .bss and the stack share
   that segment. */
/* SPDX-License-Identifier: MIT */

OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

MinimumStack = 8K;
SegmentSize = 64K;

SECTIONS
{
    /* The PSP lies at offset 0 of the segment; the command tail is in it. */
    Psp = 0;

    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        /* Unwind tables would be dead weight: nothing here unwinds. */
        UnwindStart = .;
        *(.eh_frame .eh_frame_hdr .gcc_except_table)
        UnwindEnd = .;
    }
    .data : {
        *(.data .data.*)
        /* No start-up code runs static constructors. */
        ConstructorsStart = .;
        *(.init_array .init_array.* .ctors .ctors.* .preinit_array .fini_array .fini_array.* .dtors .dtors.*)
        ConstructorsEnd = .;
    }
    /* The file ends with the data; what follows is not in it. */
    FileEnd = .;
    /* Not in the file: the start-up code clears it. The bounds are defined
       inside the section, so alignment padding cannot move them. */
    .bss (NOLOAD) : {
        . = ALIGN(4);
        BssStart = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);           /* cleared by whole double words */
        BssEnd = .;
    }
    /* The buffer of the one file a run writes (files.cpp), after .bss and
       not cleared; each program's script says how big (FileBufferSize). */
    FileStorage = BssEnd;
    StackFloor = FileStorage + FileBufferSize + MinimumStack;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.debug*) *(.stab*) *(.gnu.attributes)
    }
}

ASSERT(_start == 0x100, "DOS starts a .COM at its first byte, offset 100h")
ASSERT(StackFloor <= SegmentSize, "code, data, .bss, the file buffer and 8 KiB of stack must fit in one 64 KiB segment")
ASSERT(ConstructorsEnd == ConstructorsStart, "static constructors found: nothing would run them")
ASSERT(UnwindEnd == UnwindStart, "unwind tables found: compile without exceptions and unwind tables")
