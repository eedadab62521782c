// FAILWR.COM n: from now on the n-th write to standard output of any program
// fails once, with error 5 (n=0: none); until then standard output reads as
// a device, written at once. The first run stays resident with the
// INT 21h filter of failwrite.S; later runs only re-arm it. A test tool: it
// lets the DOS tests see the report of a failed console write, which a full
// disk would swallow.
#include "machine/dos/registers.h"
#include "machine/dos/start_up.h"

extern "C" void FailWriteHandler();
extern "C" std::uint32_t PreviousHandler;
extern "C" std::uint16_t Countdown;
extern "C" char BssEnd[];

namespace {

[[noreturn]] void Dos(Registers& r)
{
    IntCall(0x21, r, r);
    __builtin_unreachable();
}

std::uint16_t Count()
{
    std::uint16_t n = 0;
    for (std::uint8_t i = 0; i < Psp.tailLength && i < sizeof Psp.tail; ++i)
        if (Psp.tail[i] >= '0' && Psp.tail[i] <= '9')
            n = static_cast<std::uint16_t>(n * 10 + (Psp.tail[i] - '0'));
    return n;
}

}  // namespace

void StartUp()
{
    Registers r = NewRegisters();
    r.ax = 0xFA11;
    r.cx = Count();
    IntCall(0x21, r, r);
    if (r.ax == 0x11FA) {
        r = NewRegisters();
        r.ax = 0x4C00;  // armed
        Dos(r);
    }

    r = NewRegisters();
    r.ax = 0x3521;  // the handler in place now
    IntCall(0x21, r, r);
    PreviousHandler = static_cast<std::uint32_t>(r.es) << 16 | r.bx;
    Countdown = Count();

    r = NewRegisters();
    r.ax = 0x2521;
    r.dx = OffsetOf(reinterpret_cast<const void*>(&FailWriteHandler));
    IntCall(0x21, r, r);

    // Keep the PSP and the program up to the end of .bss; the stack goes.
    r = NewRegisters();
    r.ax = 0x3100;
    r.dx = static_cast<std::uint16_t>((OffsetOf(BssEnd) + 15) / 16);
    Dos(r);
}
