// What the DOS test helpers share: an INT 21h call with its outcome, and the end.
#pragma once

#include <cstdint>

#include "machine/dos/registers.h"

// INT 21h with r; true when the system reports success (carry clear).
inline bool Dos(Registers& r)
{
    IntCall(0x21, r, r);
    return (r.flags & CarryFlag) == 0;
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
