// TSRJMP.COM: a resident test program that hooks INT 2Fh with a plain
// JMP FAR CS:[slot] and INT 08h with PUSHF; CALL FAR CS:[slot] (tsrjmp.S).
// It frees its environment first, as many resident programs do, so that
// only its memory block's name tells who it is. Reports (tsr.h) besides
// PSP, DOS, LOL and its hooks:
//   ENV ssss                 the environment it freed (0000: it had none)
//   SLOT nn ssss:oooo        where the old vector of nn is kept
// SPDX-License-Identifier: MIT
#include "tests/dos/tsr.h"

extern "C" void Jump2F();
extern "C" void Call08();
extern "C" std::uint32_t Previous2F, Previous08;

namespace {

// The environment's segment, the word at PSP:2Ch (the PSP is at offset 0 of
// the program's one segment).
std::uint16_t EnvironmentSegment()
{
    std::uint16_t segment;
    asm volatile("movw %%ds:0x2C, %0" : "=r"(segment));
    return segment;
}

void ClearEnvironmentSegment()
{
    asm volatile("movw $0, %%ds:0x2C" : : : "memory");
}

void ReportSlot(std::uint8_t n, const std::uint32_t& slot)
{
    WriteOut("SLOT ");
    WriteHex(n, 2);
    WriteOut(" ");
    WriteFar(FarPointer(get_cs(), OffsetOf(&slot)));
    WriteOut("\r\n");
}

}  // namespace

void StartUp()
{
    ReportSystem();
    std::uint16_t environment = EnvironmentSegment();
    if (environment != 0) {
        Registers r = NewRegisters();
        r.ah = 0x49;
        r.es = environment;
        if (Dos(r))
            ClearEnvironmentSegment();
    }
    WriteOut("ENV ");
    WriteHex(environment, 4);
    WriteOut("\r\n");
    Hook(0x2F, Jump2F, Previous2F);
    Hook(0x08, Call08, Previous08);
    ReportSlot(0x2F, Previous2F);
    ReportSlot(0x08, Previous08);
    KeepAfterReport();
}
