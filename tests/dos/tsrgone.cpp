// TSRGONE.COM: a resident program gone wrong, for tests: it points INT 63h
// into its own code and ends without staying resident (INT 21h, AH=4Ch), so
// DOS frees its memory and the vector dangles into a free block.
//
// A block a program frees is where DOS loads the next program (into the
// largest free block), whose own block would then hold the vector's target.
// So before it ends, the program puts a one-paragraph block (the pin) right
// after its own and hands it to DOS (its owner set to 8): the pin stays, and
// the free space in front of it (this program's environment and block) is
// smaller than the free memory after it, so DOS loads later programs there.
// A later program's environment (a first-fit allocation, no bigger than this
// program's environment and PSP) takes at most the start of that space, not
// the handler. Reports (tsr.h) besides PSP, DOS, LOL and its hook:
//   PIN ssss                 the pin
// Exit code 0; 1 when DOS refused a step or the pin is not right after the
// program's block.
// SPDX-License-Identifier: MIT
#include "tests/dos/tsr.h"

extern "C" void GoneHandler();

namespace {

// INT 21h, AH=4Ah: block segment resized to paragraphs, or the end.
void Resize(std::uint16_t segment, std::uint16_t paragraphs)
{
    Registers r = NewRegisters();
    r.ah = 0x4A;
    r.es = segment;
    r.bx = paragraphs;
    if (!Dos(r))
        Exit(1);
}

}  // namespace

void StartUp()
{
    ReportSystem();
    std::uint16_t psp = get_cs();
    std::uint16_t kept = static_cast<std::uint16_t>((OffsetOf(BssEnd) + 15) / 16);
    Resize(psp, kept);

    // The largest free block is what the shrinking left right after ours.
    Registers r = NewRegisters();
    r.ah = 0x48;
    r.bx = 0xFFFF;
    Dos(r);
    r.ah = 0x48;
    if (!Dos(r))
        Exit(1);
    std::uint16_t pin = r.ax;
    Resize(pin, 1);
    // The pin's memory control block, one paragraph before it: the owner at 01h.
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw $8, %%es:1\n\tpopw %%es"
                 : : "r"(static_cast<std::uint16_t>(pin - 1)) : "memory");
    WriteOut("PIN ");
    WriteHex(pin, 4);
    WriteOut("\r\n");
    if (pin != psp + kept + 1)
        Exit(1);

    static std::uint32_t old;
    Hook(0x63, GoneHandler, old);
    Exit(0);
}
