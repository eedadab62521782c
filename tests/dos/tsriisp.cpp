// TSRIISP.COM: a resident test program with interrupt-sharing headers on
// INT 2Dh and INT 60h that answers the alternate multiplex interrupt
// (tsriisp.S). It takes the first multiplex number that nobody answers, and
// reports (tsr.h) besides PSP, DOS, LOL and its hooks:
//   MUX nn                   its multiplex number
//   LIST ssss:oooo           its hook list
// Run again, it finds itself by its signature and only reports
//   INSTALLED nn             the multiplex number that answered as itself
// with exit code 1 (2 when no multiplex number is free).
// SPDX-License-Identifier: MIT
#include "tests/dos/tsr.h"

extern "C" void Iisp2D();
extern "C" void Iisp60();
extern "C" std::uint32_t PreviousIisp2D, PreviousIisp60;
extern "C" char AmisSignature[16];
extern "C" char AmisHookList[];
extern "C" std::uint8_t AmisMultiplex;

namespace {

// The 16 bytes of manufacturer and product at segment:offset are ours.
bool IsOurs(std::uint16_t segment, std::uint16_t offset)
{
    set_fs(segment);
    for (std::uint16_t i = 0; i < sizeof AmisSignature; ++i)
        if (rdfs8(static_cast<std::uint16_t>(offset + i)) != static_cast<std::uint8_t>(AmisSignature[i]))
            return false;
    return true;
}

bool VectorSet(std::uint8_t n)
{
    set_fs(0);
    return rdfs32(static_cast<std::uint16_t>(4 * n)) != 0;
}

}  // namespace

void StartUp()
{
    // Each multiplex number's installation check; a null INT 2Dh is not called.
    std::uint16_t free = 0x100;
    for (std::uint16_t n = 0; n < 0x100 && VectorSet(0x2D); ++n) {
        Registers r = NewRegisters();
        r.ah = static_cast<std::uint8_t>(n);
        IntCall(0x2D, r, r);
        if (r.al == 0xFF && IsOurs(r.dx, r.di)) {
            WriteOut("INSTALLED ");
            WriteHex(n, 2);
            WriteOut("\r\n");
            Exit(1);
        }
        if (r.al == 0 && free == 0x100)
            free = n;
    }
    if (!VectorSet(0x2D))
        free = 0;
    if (free == 0x100)
        Exit(2);
    AmisMultiplex = static_cast<std::uint8_t>(free);

    ReportSystem();
    Hook(0x2D, Iisp2D, PreviousIisp2D);
    Hook(0x60, Iisp60, PreviousIisp60);
    WriteOut("MUX ");
    WriteHex(free, 2);
    WriteOut("\r\nLIST ");
    WriteFar(FarPointer(get_cs(), OffsetOf(AmisHookList)));
    WriteOut("\r\n");
    KeepAfterReport();
}
