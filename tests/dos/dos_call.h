// What the DOS test helpers share: an INT 21h call with its outcome, the
// command tail, reports on standard output, staying resident with a filter,
// and the end.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/dos/registers.h"
#include "machine/dos/start_up.h"

// The end of .bss, from the linker script: what a resident helper keeps.
extern "C" char BssEnd[];

// INT 21h with r; true when the system reports success (carry clear).
inline bool Dos(Registers& r)
{
    IntCall(0x21, r, r);
    return (r.flags & CarryFlag) == 0;
}

// The command tail as typed after the helper's name (at most the 127 bytes
// that the PSP holds, whatever its length byte says).
inline std::string_view CommandTail()
{
    std::uint8_t length = Psp.tailLength < sizeof Psp.tail ? Psp.tailLength : sizeof Psp.tail;
    return {Psp.tail, length};
}

// The decimal number that the digits of the command tail make (0 if none).
inline std::uint16_t TailNumber()
{
    std::uint16_t n = 0;
    for (char c : CommandTail())
        if (c >= '0' && c <= '9')
            n = static_cast<std::uint16_t>(n * 10 + (c - '0'));
    return n;
}

// The first character of the command tail that is not a blank (0 if none):
// a helper's one-letter command.
inline char TailCommand()
{
    for (char c : CommandTail())
        if (c != ' ' && c != '\t' && c != '\r')
            return c;
    return 0;
}

// Writes s to standard output (INT 21h, AH=40h), unchecked: a report that
// cannot be written shows as a missing or short report file.
inline void WriteOut(std::string_view s)
{
    Registers r = NewRegisters();
    r.ah = 0x40;
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(s.size());
    r.dx = OffsetOf(s.data());
    IntCall(0x21, r, r);
}

// Writes n in decimal and a line end (CR LF) to standard output.
inline void WriteDecimalLine(std::uint32_t n)
{
    char text[12];
    std::uint16_t at = sizeof text;
    text[--at] = '\n';
    text[--at] = '\r';
    do {
        text[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    WriteOut({text + at, sizeof text - at});
}

// Puts filter on interrupt n. previous gets the handler that was in place,
// for the filter to pass calls on to, before the filter can run.
inline void SetFilter(std::uint8_t n, void (*filter)(), std::uint32_t& previous)
{
    Registers r = NewRegisters();
    r.ah = 0x35;
    r.al = n;
    IntCall(0x21, r, r);
    previous = static_cast<std::uint32_t>(r.es) << 16 | r.bx;

    r = NewRegisters();
    r.ah = 0x25;
    r.al = n;
    r.dx = OffsetOf(reinterpret_cast<const void*>(filter));
    IntCall(0x21, r, r);
}

// Ends the helper and stays resident with the PSP and the program up to the
// end of .bss (the stack goes), exit code 0 (INT 21h, AH=31h).
[[noreturn]] inline void KeepResident()
{
    Registers r = NewRegisters();
    r.ax = 0x3100;
    r.dx = static_cast<std::uint16_t>((OffsetOf(BssEnd) + 15) / 16);
    IntCall(0x21, r, r);
    __builtin_unreachable();
}

// Puts filter on interrupt n (SetFilter) and stays resident (KeepResident).
[[noreturn]] inline void StayResident(std::uint8_t n, void (*filter)(), std::uint32_t& previous)
{
    SetFilter(n, filter, previous);
    KeepResident();
}

// Ends the helper with the exit code (INT 21h, AH=4Ch).
[[noreturn]] inline void Exit(std::uint8_t code)
{
    Registers r = NewRegisters();
    r.ah = 0x4C;
    r.al = code;
    IntCall(0x21, r, r);
    __builtin_unreachable();
}
