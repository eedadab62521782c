# The resident part of KEYCOUNT.COM: an INT 16h filter that, while armed,
# answers every AH=00h call (wait for a key) at once with Enter, counts it and
# records where standard output stood at that moment (its file position: the
# bytes written so far). Every other call, and AH=00h while not armed, goes on
# to the previous handler.
#
# INT 16h, AX=C0DEh, BL=1 arms it and clears the count, BL=0 disarms it. It
# answers AX=DEC0h (which also shows it is installed), CX = the count before
# the call, ES:DI = the recorded positions, one word each (FFFFh: unknown), and
# DX = how many it records at most (the first ones).
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  KeyCountHandler
KeyCountHandler:
        cmpb    $0x00, %ah
        je      .Lwait
        cmpw    $0xC0DE, %ax
        je      .Lcontrol
.Lchain:
        ljmpw   *%cs:PreviousHandler

.Lwait:
        cmpb    $0, %cs:Armed
        je      .Lchain
        sti
        pushw   %bx
        pushw   %cx
        pushw   %dx
        movw    %cs:Waits, %bx
        incw    %cs:Waits
        cmpw    $PositionCapacity, %bx
        jae     .Lanswer
        pushw   %bx
        movw    $0x4201, %ax            # move the pointer of handle 1 by 0: where it is
        movw    $1, %bx
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        popw    %bx
        jc      .Lunknown
        testw   %dx, %dx
        jz      .Lrecord
.Lunknown:
        movw    $0xFFFF, %ax
.Lrecord:
        shlw    %bx
        movw    %ax, %cs:Positions(%bx)
.Lanswer:
        popw    %dx
        popw    %cx
        popw    %bx
        movw    $0x1C0D, %ax            # Enter: scan code, character
        iret

.Lcontrol:
        movw    %cs:Waits, %cx
        movb    %bl, %cs:Armed
        cmpb    $0, %bl
        je      1f
        movw    $0, %cs:Waits
1:      pushw   %cs
        popw    %es
        movw    $Positions, %di
        movw    $PositionCapacity, %dx
        movw    $0xDEC0, %ax
        iret

        .data
        .globl  PreviousHandler
        .balign 4
PreviousHandler:
        .long   0                       # offset, then segment
Waits:
        .word   0
Armed:
        .byte   0

        .bss
        .globl  Positions
        .set    PositionCapacity, 320
        .balign 2
Positions:
        .space  2 * PositionCapacity

        .section .note.GNU-stack, "", @progbits
