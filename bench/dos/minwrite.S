# MINWRITE.COM TARGET SIZE [INPUT]: the least a DOS program can do to write
# a file of SIZE bytes, the floor of the DOS benchmark. With INPUT it first
# reads that file to its end, as a conversion reads its source. Then it
# creates TARGET, writes SIZE bytes to it in writes of 63.5 KiB (127 whole
# sectors, the most one call can take in whole sectors) and the rest, and
# closes it. The bytes are whatever lies in the 64 KiB after the program's
# own segment, which also takes the input's reads: the time of a write does
# not depend on what it writes. Exit code 1 on any failure (also when DOS
# gave the program less than 128 KiB).
# SPDX-License-Identifier: MIT

        .code16
        .section .text.start, "ax", @progbits

        Chunk = 0xFE00
        NameRoom = 127

        .globl  _start
_start:
        cld
        # The command tail: its length at 80h, its characters from 81h.
        movw    $0x81, %si
        movzbw  0x80, %cx
        addw    %si, %cx
        movw    %cx, TailEnd
        movw    $Target, %di
        call    NextWord
        movw    $Digits, %di
        call    NextWord
        movw    $Input, %di
        call    NextWord
        cmpb    $0, Target
        je      .Lfail

        # SIZE in decimal, into ESI.
        xorl    %esi, %esi
        movw    $Digits, %bx
        cmpb    $0, (%bx)
        je      .Lfail
1:      movzbl  (%bx), %eax
        testb   %al, %al
        jz      2f
        subb    $'0', %al
        cmpb    $9, %al
        ja      .Lfail
        imull   $10, %esi
        addl    %eax, %esi
        incw    %bx
        jmp     1b

        # The buffer: the 64 KiB segment after the program's, which must lie
        # below the end of the memory DOS gave it (PSP offset 2).
2:      movw    %cs, %ax
        addw    $0x1000, %ax
        jc      .Lfail
        movw    %ax, BufferSegment
        addw    $0x1000, %ax
        jc      .Lfail
        cmpw    0x02, %ax
        ja      .Lfail

        cmpb    $0, Input
        je      .Lcreate
        movw    $0x3D00, %ax            # open for reading
        movw    $Input, %dx
        int     $0x21
        jc      .Lfail
        movw    %ax, %bx
3:      movb    $0x3F, %ah
        movw    $Chunk, %cx
        call    BufferCall
        jc      .Lfail
        testw   %ax, %ax
        jnz     3b
        movb    $0x3E, %ah
        int     $0x21
        jc      .Lfail

.Lcreate:
        movb    $0x3C, %ah
        xorw    %cx, %cx                # an ordinary file
        movw    $Target, %dx
        int     $0x21
        jc      .Lfail
        movw    %ax, %bx
4:      testl   %esi, %esi
        jz      5f
        movl    $Chunk, %ecx
        cmpl    %ecx, %esi
        jae     6f
        movl    %esi, %ecx
6:      subl    %ecx, %esi
        movb    $0x40, %ah
        call    BufferCall
        jc      .Lfail
        cmpw    %cx, %ax
        jne     .Lfail
        jmp     4b
5:      movb    $0x3E, %ah
        int     $0x21
        jc      .Lfail
        movw    $0x4C00, %ax
        int     $0x21

.Lfail:
        movw    $0x4C01, %ax
        int     $0x21

# INT 21h with DS:DX at the buffer (AH, BX and CX as the call needs them).
BufferCall:
        pushw   %ds
        movw    BufferSegment, %dx
        movw    %dx, %ds
        xorw    %dx, %dx
        int     $0x21
        popw    %ds
        ret

# The next word of the command tail from SI (up to TailEnd), as an ASCIIZ
# string at DI of at most NameRoom characters (the rest of a longer word is
# skipped); an empty string when the tail has no more words.
NextWord:
        movw    %di, %bx
        addw    $NameRoom, %bx
1:      cmpw    TailEnd, %si
        jae     3f
        cmpb    $' ', (%si)
        ja      2f
        incw    %si
        jmp     1b
2:      cmpw    TailEnd, %si
        jae     3f
        lodsb
        cmpb    $' ', %al
        jbe     3f
        cmpw    %bx, %di
        jae     2b
        stosb
        jmp     2b
3:      movb    $0, (%di)
        ret

        .bss
TailEnd:
        .space  2
BufferSegment:
        .space  2
Target:
        .space  NameRoom + 1
Digits:
        .space  NameRoom + 1
Input:
        .space  NameRoom + 1

        .section .note.GNU-stack, "", @progbits
