# The resident part of TSRJMP.COM: handlers that chain the plain way, with
# the old vector kept in a slot of their own code segment. INT 2Fh passes
# every call on with JMP FAR CS:[slot] (2E FF 2E slot); INT 08h (the timer)
# calls its old handler as an interrupt, PUSHF then CALL FAR CS:[slot]
# (9C 2E FF 1E slot), counts the tick and returns.
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  Jump2F, Call08, Previous2F, Previous08, Ticks
Jump2F:
        ljmpw   *%cs:Previous2F

Call08:
        pushfw
        lcallw  *%cs:Previous08
        incw    %cs:Ticks
        iret

        .balign 4
Previous2F:
        .long   0
Previous08:
        .long   0
Ticks:
        .word   0

        .section .note.GNU-stack, "", @progbits
