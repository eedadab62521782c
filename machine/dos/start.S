# The entry of a DOS program of ours. DOS jumps to CS:0100 with CS = DS = ES =
# SS, the PSP at offset 0 and SP at the top of the memory it gave the program.
# Before any compiled code runs: a 386 at least, room for the stack, the
# direction flag clear, ESP equal to SP (the compiler addresses the stack
# through ESP; DOS leaves its high half undefined) and .bss all zero.
# StartUp (C++) does the rest and never returns.
# SPDX-License-Identifier: MIT

        .code16
        .section .text.start, "ax", @progbits

        .globl  _start
_start:
        cld

        # 8086 and 286 code only until the processor is known. Bits 12 to 14
        # of FLAGS can be set in real mode on a 386 and later; a 286 keeps
        # them clear, an 8086 keeps bits 12 to 15 set.
        pushfw
        popw    %bx
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        andw    $0xF000, %ax
        cmpw    $0x7000, %ax
        movw    $NeedsA386, %dx
        jne     .Lrefuse

        # The linker script puts StackFloor 8 KiB above the end of .bss.
        cmpw    $StackFloor, %sp
        movw    $NeedsMemory, %dx
        jb      .Lrefuse

        movzwl  %sp, %esp

        # By double words: the output buffers make .bss some 20 KiB.
        movw    $BssStart, %di
        movw    $BssEnd, %cx
        subw    %di, %cx
        shrw    $2, %cx
        xorl    %eax, %eax
        rep stosl

        calll   StartUp

.Lrefuse:                       # DS:DX is the message; exit code 255
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFF, %ax
        int     $0x21

        .section .rodata
NeedsA386:
        .ascii  "This program needs a 386 or later.\r\n$"
NeedsMemory:
        .ascii  "Not enough memory to run this program.\r\n$"

        .section .note.GNU-stack, "", @progbits
