// KEYCOUNT.COM: counts the key waits of a program (INT 16h, AH=00h) and
// answers each at once, so that a run can wait for more keys than the BIOS
// buffer holds (15) and nobody need type them.
//   KEYCOUNT I   stays resident with the INT 16h filter of keycount.S,
//                disarmed (exit code 1 if it already is)
//   KEYCOUNT     arms it: from now on every wait is answered with Enter,
//                counted and its position in standard output recorded
//   KEYCOUNT ?   disarms it and writes to standard output the count, then the
//                recorded positions (the bytes the waiting program had written
//                to its standard output by then; 65535: unknown), each in
//                decimal on a line of its own
// Arming and the report end with exit code 1 when the filter is not installed.
// SPDX-License-Identifier: MIT
#include "machine/dos/far_memory.h"
#include "machine/dos/registers.h"
#include "tests/dos/counting_filter.h"
#include "tests/dos/dos_call.h"

extern "C" void KeyCountHandler();
extern "C" std::uint32_t PreviousHandler;

namespace {

// AX=C0DEh on INT 16h, answered with DEC0h; BL=1 arms, 0 disarms and reports.
constexpr CountingFilter Filter{0x16, 0xC0DE, 0xDEC0, 0, 1};

[[noreturn]] void Install()
{
    StayResident(0x16, KeyCountHandler, PreviousHandler);
}

// The count in CX, the positions recorded (at most DX of them) at ES:DI.
void Report(const Registers& r)
{
    std::uint16_t count = r.cx, recorded = count < r.dx ? count : r.dx;
    std::uint16_t segment = r.es, offset = r.di;
    WriteDecimalLine(count);
    for (std::uint16_t i = 0; i < recorded; ++i) {
        set_fs(segment);
        WriteDecimalLine(static_cast<std::uint16_t>(rdfs8(static_cast<std::uint16_t>(offset + 2 * i)) |
                                                    rdfs8(static_cast<std::uint16_t>(offset + 2 * i + 1)) << 8));
    }
}

}  // namespace

void StartUp()
{
    RunCountingHelper(Filter, Install, Report);
}
