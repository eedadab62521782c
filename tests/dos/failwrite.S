# The resident part of FAILWR.COM: an INT 21h filter that makes one chosen
# write to standard output fail with error 5 (access denied), as a device that
# refuses a write would. Everything else goes on to the previous handler.
#
# INT 21h, AX=FA11h, CX=n arms it: the n-th write to handle 1 from then on
# fails (n=0: none); it answers AX=11FAh, which also shows it is installed.

        .code16
        .text

        .globl  FailWriteHandler
FailWriteHandler:
        cmpw    $0xFA11, %ax
        je      .Larm
        cmpb    $0x40, %ah
        jne     .Lchain
        cmpw    $1, %bx
        jne     .Lchain
        cmpw    $0, %cs:Countdown
        je      .Lchain
        decw    %cs:Countdown
        jnz     .Lchain
        movw    $5, %ax                 # access denied
        sti
        stc
        lret    $2                      # return with these flags, not the caller's
.Larm:
        movw    %cx, %cs:Countdown
        movw    $0x11FA, %ax
        sti
        clc
        lret    $2
.Lchain:
        ljmpw   *%cs:PreviousHandler

        .data
        .globl  PreviousHandler, Countdown
        .balign 4
PreviousHandler:
        .long   0                       # offset, then segment
Countdown:
        .word   0

        .section .note.GNU-stack, "", @progbits
