// TSRHIGH.COM: a resident test program to be loaded high (LOADHIGH), so that
// its block lies in upper memory where the machine has some. It hooks INT 2Fh
// behind an interrupt-sharing header and INT 61h (tsrhigh.S), and reports
// PSP, DOS, LOL and its hooks (tsr.h).
// SPDX-License-Identifier: MIT
#include "tests/dos/tsr.h"

extern "C" void Iisp2F();
extern "C" void Iret61();
extern "C" std::uint32_t PreviousIisp2F;

void StartUp()
{
    static std::uint32_t unused;  // INT 61h does not chain
    ReportSystem();
    Hook(0x2F, Iisp2F, PreviousIisp2F);
    Hook(0x61, Iret61, unused);
    KeepAfterReport();
}
