// What the resident test programs (TSRIISP, TSRJMP, TSRHIGH, TSRGONE) share:
// a report on standard output of what DOS told them and what they hooked, so
// that a test can check a memory image of the guest against DOS's own answers,
// and the way they stay resident.
//
// The report, one fact a line (CR LF), numbers in upper-case hexadecimal:
//   PSP ssss                 the program's PSP (INT 21h, AH=62h)
//   DOS mmnn                 DOS's version, major and minor (INT 21h, AH=30h)
//   LOL ssss:oooo            DOS's list of lists (INT 21h, AH=52h)
//   HOOK nn ssss:oooo OLD ssss:oooo   vector nn now, and what it was before
// and lines of each program's own (see its source).
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/dos/far_memory.h"
#include "machine/dos/registers.h"
#include "tests/dos/dos_call.h"

// Writes the low digits hexadecimal digits of v to standard output.
inline void WriteHex(std::uint32_t v, std::uint8_t digits)
{
    char text[8];
    for (std::uint8_t i = digits; i-- > 0; v >>= 4)
        text[i] = "0123456789ABCDEF"[v & 15];
    WriteOut({text, digits});
}

// Writes segment:offset (a far pointer as a vector holds it: offset low).
inline void WriteFar(std::uint32_t pointer)
{
    WriteHex(pointer >> 16, 4);
    WriteOut(":");
    WriteHex(pointer & 0xFFFF, 4);
}

inline std::uint32_t FarPointer(std::uint16_t segment, std::uint16_t offset)
{
    return static_cast<std::uint32_t>(segment) << 16 | offset;
}

// The report's first lines: PSP, DOS and LOL.
inline void ReportSystem()
{
    Registers r = NewRegisters();
    r.ah = 0x62;
    IntCall(0x21, r, r);
    WriteOut("PSP ");
    WriteHex(r.bx, 4);
    r = NewRegisters();
    r.ah = 0x30;
    IntCall(0x21, r, r);
    WriteOut("\r\nDOS ");
    WriteHex(static_cast<std::uint16_t>(r.al << 8 | r.ah), 4);
    r = NewRegisters();
    r.ah = 0x52;
    IntCall(0x21, r, r);
    WriteOut("\r\nLOL ");
    WriteFar(FarPointer(r.es, r.bx));
    WriteOut("\r\n");
}

// A HOOK line: vector n now points at now, and held old before.
inline void ReportHook(std::uint8_t n, std::uint32_t now, std::uint32_t old)
{
    WriteOut("HOOK ");
    WriteHex(n, 2);
    WriteOut(" ");
    WriteFar(now);
    WriteOut(" OLD ");
    WriteFar(old);
    WriteOut("\r\n");
}

// Puts handler (code of this program) on vector n, its old value into
// previous first, and reports it.
inline void Hook(std::uint8_t n, void (*handler)(), std::uint32_t& previous)
{
    SetFilter(n, handler, previous);
    ReportHook(n, FarPointer(get_cs(), OffsetOf(reinterpret_cast<const void*>(handler))), previous);
}

// Stays resident (KeepResident) after closing the standard handles, as a
// resident program should: a handle it kept would hold the report file,
// which its shell redirected there, open for ever.
[[noreturn]] inline void KeepAfterReport()
{
    for (std::uint16_t handle = 0; handle < 5; ++handle) {
        Registers r = NewRegisters();
        r.ah = 0x3E;
        r.bx = handle;
        IntCall(0x21, r, r);
    }
    KeepResident();
}
