# The resident part of TSRIISP.COM: two handlers that begin with an
# interrupt-sharing header (a short jump over it, the previous handler, the
# signature 424Bh, the EOI flag, a short jump to a hardware reset routine,
# seven reserved bytes), and the answers of the alternate multiplex
# interrupt, INT 2Dh: function 00h (installation check: AL=FFh, CX the
# version, DX:DI the signature, 8 bytes of manufacturer, 8 of product, then a
# description) and 04h (DX:BX the hook list: interrupt number and the offset
# of its header, ending with 2Dh). Other functions answer AL=0 (not
# implemented); other multiplex numbers go on to the previous handler.
# INT 60h passes every call on to its previous handler, or returns where
# there was none.
# SPDX-License-Identifier: MIT

        .code16
        .text

# An interrupt-sharing header named name, whose chain goes through the dword
# Previous<name>; the handler's code follows it.
        .macro  header name
        .globl  \name, Previous\name
\name:
        .byte   0xEB, 0x10              # the short jump over the header
Previous\name:
        .long   0
        .word   0x424B
        .byte   0                       # EOI flag: a software interrupt
        .byte   0xEB, HardwareReset - . - 1
        .space  7
        .endm

        header  Iisp2D
        cmpb    %cs:AmisMultiplex, %ah
        je      .Lmine
        ljmpw   *%cs:PreviousIisp2D
.Lmine:
        cmpb    $0x00, %al
        je      .Lcheck
        cmpb    $0x04, %al
        je      .Lhooks
        movb    $0x00, %al
        iret
.Lcheck:
        movb    $0xFF, %al
        movw    $0x0100, %cx
        movw    %cs, %dx
        movw    $AmisSignature, %di
        iret
.Lhooks:
        movb    $0x04, %al
        movw    %cs, %dx
        movw    $AmisHookList, %bx
        iret

HardwareReset:
        lret

        header  Iisp60
        cmpl    $0, %cs:PreviousIisp60
        je      1f
        ljmpw   *%cs:PreviousIisp60
1:      iret

        .globl  AmisSignature, AmisHookList, AmisMultiplex
AmisSignature:
        .ascii  "VEXTOOL "
        .ascii  "TSRIISP "
        .asciz  "VEXTOOL test: interrupt-sharing resident"
AmisHookList:
        .byte   0x60
        .word   Iisp60
        .byte   0x2D
        .word   Iisp2D
AmisMultiplex:
        .byte   0

        .section .note.GNU-stack, "", @progbits
