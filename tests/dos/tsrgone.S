# The handler of TSRGONE.COM, left behind in memory the program gives back:
# a bare IRET, then a tag that shows in a memory image whose code this was.
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  GoneHandler
GoneHandler:
        iret
        .ascii  "TSRGONE handler"

        .section .note.GNU-stack, "", @progbits
