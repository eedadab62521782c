# The resident part of FAILWR.COM: an INT 21h filter that makes one chosen
# write to standard output fail with error 5 (access denied), as a device that
# refuses a write would. While armed, it also answers that handle 1 is a
# character device (IOCTL 4400h), as such a device is: the program writes to
# it at once, not through the buffer it keeps for a file (unless it was armed
# to leave handle 1 what it is). Everything else goes
# on to the previous handler.
#
# INT 21h, AX=FA11h, CX=n arms it: the n-th write to handle 1 from then on
# fails (n=0: none); with DX=1 the IOCTL answers are left to DOS. It answers
# AX=11FAh, which also shows it is installed.
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  FailWriteHandler
FailWriteHandler:
        cmpw    $0xFA11, %ax
        je      .Larm
        cmpw    $0x4400, %ax
        je      .Linfo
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
.Linfo:
        cmpw    $1, %bx
        jne     .Lchain
        cmpw    $0, %cs:KeepsKind
        jne     .Lchain
        cmpw    $0, %cs:Countdown
        je      .Lchain
        movw    $0x0080, %dx            # a character device
        movw    %dx, %ax
        sti
        clc
        lret    $2
.Larm:
        movw    %cx, %cs:Countdown
        movw    %dx, %cs:KeepsKind
        movw    $0x11FA, %ax
        sti
        clc
        lret    $2
.Lchain:
        ljmpw   *%cs:PreviousHandler

        .data
        .globl  PreviousHandler, Countdown, KeepsKind
        .balign 4
PreviousHandler:
        .long   0                       # offset, then segment
Countdown:
        .word   0
KeepsKind:
        .word   0                       # 1: handle 1 is not made a device

        .section .note.GNU-stack, "", @progbits
