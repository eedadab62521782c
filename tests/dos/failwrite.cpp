// FAILWR.COM n: from now on the n-th write to standard output of any program
// fails once, with error 5 (n=0: none); until then standard output reads as
// a device, written at once. FAILWR.COM F n does the same but leaves standard
// output what it is (a file stays a file, which a program may hold back).
// The first run stays resident with the INT 21h filter of failwrite.S; later
// runs only re-arm it. A test tool: it lets the DOS tests see the report of a
// failed console write, which a full disk would swallow.
// SPDX-License-Identifier: MIT
#include "machine/dos/registers.h"
#include "tests/dos/dos_call.h"

extern "C" void FailWriteHandler();
extern "C" std::uint32_t PreviousHandler;
extern "C" std::uint16_t Countdown;
extern "C" std::uint16_t KeepsKind;

void StartUp()
{
    std::uint16_t keepsKind = TailCommand() == 'F' ? 1 : 0;
    Registers r = NewRegisters();
    r.ax = 0xFA11;
    r.cx = TailNumber();
    r.dx = keepsKind;
    IntCall(0x21, r, r);
    if (r.ax == 0x11FA)
        Exit(0);  // armed
    Countdown = TailNumber();
    KeepsKind = keepsKind;
    StayResident(0x21, FailWriteHandler, PreviousHandler);
}
