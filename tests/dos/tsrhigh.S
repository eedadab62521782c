# The resident part of TSRHIGH.COM: INT 2Fh behind an interrupt-sharing
# header that passes every call on (through the header's previous-handler
# dword), and INT 61h, a bare IRET.
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  Iisp2F, PreviousIisp2F, Iret61
Iisp2F:
        .byte   0xEB, 0x10              # the short jump over the header
PreviousIisp2F:
        .long   0
        .word   0x424B
        .byte   0                       # EOI flag: a software interrupt
        .byte   0xEB, HardwareReset - . - 1
        .space  7
        ljmpw   *%cs:PreviousIisp2F
HardwareReset:
        lret

Iret61:
        iret

        .section .note.GNU-stack, "", @progbits
