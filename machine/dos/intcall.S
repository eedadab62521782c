# IntCall(number, in, out): the one software-interrupt helper of the DOS program.
#
# The caller's registers are kept: DOS and BIOS handlers may change any
# register, including the high halves of the 32-bit ones that 16-bit code
# does not know about. The interrupt number is patched into the INT
# instruction, since INT takes it only as an immediate.
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  IntCall
        .type   IntCall, @function
IntCall:
        # Arguments are 32-bit slots after the 32-bit return address.
        movb    4(%esp), %al
        cmpb    %al, .Lint+1
        je      1f
        movb    %al, .Lint+1
        jmp     1f              # a jump after the write: no stale copy of
1:                              # the old instruction can run
        pushal
        pushw   %ds
        pushw   %es

        # 32 bytes of pushal and two segment registers lie above the slots.
        movl    36+8(%esp), %esi        # in
        movl    0(%esi), %eax
        movl    4(%esi), %ebx
        movl    8(%esi), %ecx
        movl    12(%esi), %edx
        movl    20(%esi), %edi
        movw    26(%esi), %es
        pushw   24(%esi)                # DS is loaded last: in is addressed through it
        movl    16(%esi), %esi
        popw    %ds

        stc                             # a handler that does nothing has failed
.Lint:
        int     $0

        pushfw
        pushw   %ds
        pushl   %esi
        movw    %ss, %si                # SS is still the program's own segment
        movw    %si, %ds
        movl    36+8+12(%esp), %esi     # out, above the 8 bytes just pushed
        movl    %eax, 0(%esi)
        movl    %ebx, 4(%esi)
        movl    %ecx, 8(%esi)
        movl    %edx, 12(%esi)
        movl    %edi, 20(%esi)
        movw    %es, 26(%esi)
        popl    16(%esi)
        popw    24(%esi)
        popw    28(%esi)

        popw    %es
        popw    %ds
        popal
        retl
        .size   IntCall, . - IntCall

        .section .note.GNU-stack, "", @progbits
