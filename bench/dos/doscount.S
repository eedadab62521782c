# The resident part of DOSCOUNT.COM: INT 21h and INT 13h filters that count
# the calls going through them, and a clock read from the timer chip.
#
# INT 21h, AX=DC00h is the control call (not counted): BL=0 clears the counts
# and starts the clock, BL=1 stops both. It answers AX=00DCh (which also shows
# it is installed) and ES:DI = the Counts block: 32-bit figures in the order
# of the names in doscount.cpp.
#
# The clock's start and stop each run a marker instruction that does nothing
# to the machine, for the benchmark's QEMU plugin (bench/owners.c) to count
# instructions between the same two points: XCHG CX,CX at the start, XCHG
# DX,DX at the stop.
# SPDX-License-Identifier: MIT

        .code16
        .text

        .globl  DosCountHandler
DosCountHandler:
        cmpw    $0xDC00, %ax
        je      .Lcontrol
        cmpb    $0, %cs:Stopped
        jne     .Lchain21
        addl    $1, %cs:Counts+4        # every INT 21h call
        cmpb    $0x40, %ah
        je      .Lwrite
        cmpb    $0x3F, %ah
        jne     .Lchain21
        addl    $1, %cs:Counts+8        # reads
        jmp     .Lchain21
.Lwrite:
        addl    $1, %cs:Counts+12       # writes
        pushl   %ecx
        movzwl  %cx, %ecx
        addl    %ecx, %cs:Counts+16     # bytes handed to them
        cmpw    $5, %bx                 # 0 to 4 are the standard devices
        jb      1f
        addl    $1, %cs:Counts+32       # writes to files the program opened
        addl    %ecx, %cs:Counts+36
1:      popl    %ecx
.Lchain21:
        ljmpw   *%cs:Previous21

        .globl  DiskCountHandler
DiskCountHandler:
        cmpb    $0, %cs:Stopped
        jne     2f
        addl    $1, %cs:Counts+20       # every disk BIOS call
        cmpb    $0x02, %ah
        jne     1f
        addl    $1, %cs:Counts+24       # sector reads
        jmp     3f
1:      cmpb    $0x03, %ah
        jne     2f
        addl    $1, %cs:Counts+28       # sector writes
3:      cmpb    $1, %al
        ja      4f
        addl    $1, %cs:Counts+40       # of one sector
        jmp     2f
4:      addl    $1, %cs:Counts+44       # of more sectors at once
2:      ljmpw   *%cs:Previous13

.Lcontrol:
        pushl   %eax
        pushl   %edx
        call    ReadClock               # EDX = timer counts since midnight
        movb    %bl, %cs:Stopped
        cmpb    $0, %bl
        jne     .Lstop
        movl    %edx, %cs:Started
        pushw   %di
        pushw   %cx
        pushw   %es
        pushw   %cs
        popw    %es
        movw    $Counts, %di
        movw    $CountWords, %cx
        xorl    %eax, %eax
        rep stosl
        popw    %es
        popw    %cx
        popw    %di
        xchgw   %cx, %cx                # the plugin's start marker
        jmp     .Lanswer
.Lstop:
        xchgw   %dx, %dx                # the plugin's stop marker
        subl    %cs:Started, %edx
        movl    %edx, %cs:Counts+0
.Lanswer:
        popl    %edx
        popl    %eax
        pushw   %cs
        popw    %es
        movw    $Counts, %di
        movw    $0x00DC, %ax
        iret

# The time in counts of the timer chip (1,193,182 a second): the BIOS tick
# count times 65536 plus the counts of the tick under way. Channel 0 runs in
# mode 2 (set at installation), counting down from 65536 by one. Interrupts
# are off here; a tick whose interrupt waits in the controller is counted.
ReadClock:
        pushw   %ds
        pushl   %ebx
        movb    $0x00, %al              # latch channel 0
        outb    %al, $0x43
        inb     $0x40, %al
        movb    %al, %bl
        inb     $0x40, %al
        movb    %al, %bh
        movzwl  %bx, %ebx               # counts left in this tick (0 stands for 65536)
        movw    $0x40, %ax
        movw    %ax, %ds
        movl    0x6C, %edx              # ticks since midnight
        movb    $0x0A, %al              # the controller's request register
        outb    %al, $0x20
        inb     $0x20, %al
        testb   $0x01, %al
        jz      1f
        cmpw    $0x8000, %bx            # the count restarted: the tick is over
        jb      1f
        incl    %edx
1:      shll    $16, %edx
        negl    %ebx                    # counts gone: 65536 - left
        addl    $0x10000, %ebx
        andl    $0xFFFF, %ebx
        addl    %ebx, %edx
        popl    %ebx
        popw    %ds
        ret

        .data
        .globl  Previous21, Previous13, Counts
        .balign 4
Previous21:
        .long   0                       # offset, then segment
Previous13:
        .long   0
Started:
        .long   0
Stopped:
        .byte   1
Counts:
        .space  48
        CountWords = 12

        .section .note.GNU-stack, "", @progbits
